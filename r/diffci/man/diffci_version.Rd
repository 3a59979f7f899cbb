\name{diffci_version}
\alias{diffci_version}
\title{Version of the diffci library}
\description{
  The version of the C++ library that computes the intervals, the same as
  the \code{diffci} program's of the same source.
}
\usage{
diffci_version()
}
\value{
  A character string such as \code{"1.1.0"}.
}
\examples{
diffci_version()
}
