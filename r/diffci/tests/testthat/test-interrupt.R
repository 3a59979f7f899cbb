test_that("an interrupt stops the computation soon and reaches R as an interrupt", {
  skip_on_os("windows")
  seen <- integer()
  progress <- function(done, total) {
    # Ctrl-C: the signal that R's handler turns into a pending interrupt.
    if (length(seen) == 0L) tools::pskill(Sys.getpid(), tools::SIGINT)
    seen <<- c(seen, done, total)
  }
  outcome <- tryCatch(diffci:::compute_table(60L, 60L, 0.05, 1L, progress),
                      interrupt = function(condition) "interrupted")
  expect_identical(outcome, "interrupted")
  expect_gte(length(seen), 2L)
  expect_lt(max(seen[c(TRUE, FALSE)]), seen[2L])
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
