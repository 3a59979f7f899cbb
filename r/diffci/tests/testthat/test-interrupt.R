test_that("an interrupt during the computation reaches R as an interrupt, not as a result", {
  skip_on_os("windows")
  calls <- 0L
  progress <- function(done, total) {
    calls <<- calls + 1L
    # Ctrl-C: the signal that R's handler turns into a pending interrupt,
    # seen by the next poll of the computation at the latest.
    if (calls == 1L) tools::pskill(Sys.getpid(), tools::SIGINT)
  }
  outcome <- tryCatch(diffci:::compute_table(40L, 40L, 0.05, 1L, progress),
                      interrupt = function(condition) "interrupted")
  expect_identical(outcome, "interrupted")
  # After the interrupt the progress function is not called again.
  expect_identical(calls, 1L)
})

test_that("an error in the progress function stops the computation and is raised", {
  calls <- 0L
  progress <- function(done, total) {
    calls <<- calls + 1L
    stop("stop here")
  }
  expect_error(diffci:::compute_table(30L, 30L, 0.05, 1L, progress), "stop here")
  expect_identical(calls, 1L)
})
