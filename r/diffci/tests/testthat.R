library(testthat)
library(diffci)

test_check("diffci")
