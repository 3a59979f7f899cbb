\name{diffci_interval}
\alias{diffci_interval}
\title{Exact confidence interval for p1 - p2 for chosen outcomes}
\description{
  The exact confidence interval for \eqn{\delta = p_1 - p_2} of the outcome
  \eqn{(x_1, x_2)} of two independent binomial samples of sizes \code{n1}
  and \code{n2}: the row of \code{\link{diffci_intervals}} for that outcome.
}
\usage{
diffci_interval(x1, n1, x2, n2, alpha = 0.05,
                method = c("classic", "certified"), threads = 0L)
}
\arguments{
  \item{x1, x2}{the numbers of successes in the two samples: whole numbers
    with \code{0 <= x1 <= n1} and \code{0 <= x2 <= n2}. Vectors give several
    outcomes of the same design; one of length 1 is recycled.}
  \item{n1, n2}{the sample sizes: single whole numbers, 0 or more.}
  \item{alpha}{the error rate, a single number strictly between 0 and 1.}
  \item{method}{how the regions are built: \code{"classic"} (the default)
    or \code{"certified"}, whose intervals keep the level
    \eqn{1 - \alpha} for every \eqn{(p_1, p_2)}; see
    \code{\link{diffci_intervals}}.}
  \item{threads}{the number of threads of the computation; 0 uses every
    hardware thread; at most 1024.}
}
\value{
  For one outcome, a named numeric vector \code{c(lower = , upper = )};
  for several, a numeric matrix with the columns \code{lower} and
  \code{upper} and one row per outcome, in the order given. The bounds have
  3 decimals; they are \code{NA} for an outcome that no region
  accepts.
}
\details{
  All intervals of a design are computed at once and kept (the 16 designs
  used last, per R session, each with its method), so that asking for further outcomes of the
  same design costs nothing (see \code{\link{diffci_clear_cache}}).

  An argument that cannot serve (not numeric, \code{NA}, not a whole number,
  an \code{x} above its \code{n}, \code{alpha} outside (0, 1), a
  \code{method} other than \code{"classic"} or \code{"certified"}) stops
  with an error that names it.
}
\seealso{
  \code{\link{diffci_intervals}} for the whole table.
}
\examples{
diffci_interval(3, 10, 7, 12)
# several outcomes of one design: computed once
diffci_interval(x1 = c(0, 3, 10), n1 = 10, x2 = c(0, 7, 12), n2 = 12)
diffci_interval(0:3, 3, 0, 3, alpha = 0.1)
# the certified interval of one outcome
diffci_interval(2, 6, 1, 4, alpha = 0.05, method = "certified")
}
\keyword{htest}
