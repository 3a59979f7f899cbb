\name{diffci_clear_cache}
\alias{diffci_clear_cache}
\title{Forget the intervals kept in memory}
\description{
  \code{\link{diffci_intervals}} and \code{\link{diffci_interval}} keep the
  intervals of the 16 designs they used last, for the rest of the R session.
  \code{diffci_clear_cache} drops them all, freeing their memory; a design
  asked for again is then computed anew.
}
\usage{
diffci_clear_cache()
}
\value{
  The number of designs dropped, invisibly.
}
\examples{
invisible(diffci_intervals(3, 3, 0.1))
diffci_clear_cache()
}
