\name{diffci_intervals}
\alias{diffci_intervals}
\title{Exact confidence intervals for p1 - p2 for every outcome of a design}
\description{
  Computes, for two independent binomial samples of sizes \code{n1} and
  \code{n2}, an exact confidence interval for the difference
  \eqn{\delta = p_1 - p_2} of their success probabilities, for every outcome
  \eqn{(x_1, x_2)} the experiment can have. For each of 1000 values of
  \eqn{\delta} an acceptance region is built whose probability is at least
  \eqn{1 - \alpha}; the interval of an outcome runs from the smallest to
  the largest \eqn{\delta} whose region accepts it. The values are those of
  the \code{diffci} program's report (\code{diffci N1 N2 ALPHA --method
  METHOD}).
}
\usage{
diffci_intervals(n1, n2, alpha = 0.05, method = c("classic", "certified"),
                 threads = 0L)
}
\arguments{
  \item{n1, n2}{the sample sizes: single whole numbers, 0 or more.}
  \item{alpha}{the error rate, a single number strictly between 0 and 1;
    the intervals have confidence level \eqn{1 - \alpha}.}
  \item{method}{how the regions are built: \code{"classic"} (the default)
    or \code{"certified"}, or a unique abbreviation of one (see Details).}
  \item{threads}{the number of threads of the computation; 0 uses every
    hardware thread; at most 1024. The result does not depend on it.}
}
\value{
  A data frame with one row per outcome, \eqn{(n_1 + 1)(n_2 + 1)} rows in
  all, in ascending order of \code{x1} and then \code{x2} (so the outcome
  \code{(x1, x2)} is row \code{x1 * (n2 + 1) + x2 + 1}), and the columns
  \item{x1, x2}{the outcome (integer);}
  \item{lower, upper}{its interval's bounds, with 3 decimals as in the
    report; \code{NA} for an outcome that no region accepts.}
}
\details{
  The \code{"classic"} method builds each region so that its probability is
  at least \eqn{1 - \alpha} at the grid points of the nuisance parameter
  of its \eqn{\delta}, and rounds the bounds to 3 decimals. Between those
  points, and between the grid values of \eqn{\delta}, the coverage can
  fall below \eqn{1 - \alpha}, and in large designs some outcomes get no
  interval.

  The \code{"certified"} method makes each region stand for the whole band
  of true \eqn{\delta} within 0.0005 of its grid value, over the whole
  range of the nuisance parameter, and proves with a rigorous bound that
  its probability is at least \eqn{1 - \alpha} (to \eqn{10^{-9}}{1e-9}) for every
  \eqn{(p_1, p_2)}. Its bounds are the outer edges of those bands, whole
  thousandths. It is slower: about 0.4 seconds for a 20 x 20 design and 4
  seconds for 100 x 100, on two cores.

  The intervals of a design are computed once and kept, for the 16 designs
  used last in the R session: asking again for the same \code{n1},
  \code{n2}, \code{alpha} and \code{method}, here or through
  \code{\link{diffci_interval}}, reads them from memory; the two methods'
  tables of a design are kept apart. \code{\link{diffci_clear_cache}}
  forgets them.

  The computation can be interrupted (Ctrl-C, or Esc in the R GUI); it stops
  after the values of \eqn{\delta} under way. Its time grows with
  \eqn{n_1 n_2}: with the classic method a 100 x 100 design takes well under
  a second on two cores.

  An argument that cannot serve (among them a \code{method} other than
  \code{"classic"} or \code{"certified"}) stops with an error that names it.
}
\seealso{
  \code{\link{diffci_interval}} for chosen outcomes.
}
\examples{
ci <- diffci_intervals(10, 12, alpha = 0.05)
head(ci)
ci[ci$x1 == 3 & ci$x2 == 7, ]
# every outcome of a 3 x 3 design at the 90 percent level
diffci_intervals(3, 3, alpha = 0.1)
# intervals that keep the 95 percent level for every (p1, p2)
diffci_intervals(6, 4, alpha = 0.05, method = "certified")
}
\keyword{htest}
