\name{diffci-package}
\alias{diffci-package}
\docType{package}
\title{Exact confidence intervals for a difference of two binomial proportions}
\description{
  Exact confidence intervals for \eqn{\delta = p_1 - p_2} of two independent
  binomial samples, for every outcome of a design, with the values of the
  \code{diffci} program's report: \code{\link{diffci_intervals}} gives the
  whole table of a design, \code{\link{diffci_interval}} the intervals of
  chosen outcomes. Both take \code{method = "classic"} (the default) or
  \code{method = "certified"}, whose intervals keep the level
  \eqn{1 - \alpha} for every \eqn{(p_1, p_2)}.
}
\examples{
diffci_interval(3, 10, 7, 12, alpha = 0.05)
}
