test_that("diffci_interval reads the rows of diffci_intervals in the order asked", {
  table <- diffci_intervals(5, 4, 0.1)
  picks <- c(17L, 1L, 30L, 8L, 8L)
  got <- diffci_interval(table$x1[picks], 5, table$x2[picks], 4, 0.1)
  expect_identical(got, cbind(lower = table$lower[picks], upper = table$upper[picks]))
  expect_identical(diffci_interval(table$x1[8], 5, table$x2[8], 4, 0.1),
                   c(lower = table$lower[8], upper = table$upper[8]))
  # One outcome coordinate is recycled over the other's.
  row0 <- table[table$x1 == 2L, ]
  expect_identical(diffci_interval(2, 5, 0:4, 4, 0.1), cbind(lower = row0$lower, upper = row0$upper))
  expect_identical(diffci_interval(2L, 5L, 3L, 4L, 0.1), diffci_interval(2, 5, 3, 4, 0.1))
})

test_that("the intervals are mirror images: (x1, x2) and (n1 - x1, n2 - x2)", {
  table <- diffci_intervals(6, 9, 0.05)
  mirror <- diffci_interval(6L - table$x1, 6, 9L - table$x2, 9, 0.05)
  expect_identical(table$lower, -mirror[, "upper"])
  expect_identical(table$upper, -mirror[, "lower"])
})

test_that("a design is computed once per session", {
  calls <- 0L
  suppressMessages(trace("compute_table", where = asNamespace("diffci"), print = FALSE,
                         tracer = bquote(.(function() calls <<- calls + 1L)())))
  on.exit(suppressMessages(untrace("compute_table", where = asNamespace("diffci"))))
  diffci_clear_cache()
  first <- diffci_interval(1, 8, 2, 5, 0.05)
  diffci_interval(c(0, 8), 8, c(5, 0), 5, 0.05)
  table <- diffci_intervals(8, 5, 0.05)
  expect_identical(calls, 1L)
  expect_identical(first, c(lower = table$lower[1 * 6 + 2 + 1], upper = table$upper[1 * 6 + 2 + 1]))
  # Another design, another alpha: computed anew; clearing forgets them all.
  diffci_intervals(8, 5, 0.1)
  diffci_intervals(5, 8, 0.05)
  expect_identical(calls, 3L)
  expect_identical(diffci_clear_cache(), 3L)
  diffci_intervals(8, 5, 0.05, threads = 1)
  expect_identical(calls, 4L)
  # The 16 designs used last are kept: a 17th pushes out the one used least
  # recently, and no other. Here 16 more push out 8 x 5; asked for again, it
  # is computed anew and pushes out 1 x 0, while 0 x 0, used since, stays.
  for (n in 0:15) diffci_intervals(n, 0, 0.05)
  expect_identical(calls, 20L)
  diffci_intervals(0, 0, 0.05)
  diffci_intervals(8, 5, 0.05)
  expect_identical(calls, 21L)
  diffci_intervals(0, 0, 0.05)
  diffci_intervals(2, 0, 0.05)
  expect_identical(calls, 21L)
  diffci_intervals(1, 0, 0.05)
  expect_identical(calls, 22L)
  expect_identical(diffci_clear_cache(), 16L)
})

test_that("the cache keeps the classic and the certified tables of a design apart", {
  methods <- character()
  suppressMessages(trace("compute_table", where = asNamespace("diffci"), print = FALSE,
                         tracer = bquote(.(function(m) methods <<- c(methods, m))(method))))
  on.exit(suppressMessages(untrace("compute_table", where = asNamespace("diffci"))))
  diffci_clear_cache()
  classic <- diffci_intervals(6, 4, 0.05)
  certified <- diffci_intervals(6, 4, 0.05, method = "certified")
  expect_identical(methods, c("classic", "certified"))
  expect_false(identical(classic$lower, certified$lower))
  # Asked again under either name, each is read from the cache.
  expect_identical(diffci_intervals(6, 4, 0.05, "classic"), classic)
  expect_identical(diffci_intervals(6, 4, 0.05, method = "cert"), certified)
  expect_identical(diffci_interval(2, 6, 1, 4, 0.05, method = "certified"),
                   c(lower = certified$lower[2 * 5 + 1 + 1], upper = certified$upper[2 * 5 + 1 + 1]))
  expect_identical(diffci_interval(2, 6, 1, 4, 0.05),
                   c(lower = classic$lower[2 * 5 + 1 + 1], upper = classic$upper[2 * 5 + 1 + 1]))
  expect_identical(methods, c("classic", "certified"))
  expect_identical(diffci_clear_cache(), 2L)
  # A certified table computed first is not taken for the classic one.
  expect_identical(diffci_intervals(6, 4, 0.05, method = "certified"), certified)
  expect_identical(diffci_intervals(6, 4, 0.05), classic)
  expect_identical(methods, c("classic", "certified", "certified", "classic"))
})

test_that("the result does not depend on the number of threads", {
  diffci_clear_cache()
  one <- diffci_intervals(12, 9, 0.05, threads = 1)
  diffci_clear_cache()
  expect_identical(diffci_intervals(12, 9, 0.05, threads = 3), one)
  one <- diffci_intervals(6, 4, 0.05, method = "certified", threads = 1)
  diffci_clear_cache()
  expect_identical(diffci_intervals(6, 4, 0.05, method = "certified", threads = 3), one)
})

test_that("the version is the library's", {
  expect_match(diffci_version(), "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  expect_identical(as.character(utils::packageVersion("diffci")), diffci_version())
})

test_that("an outcome without an interval has NA bounds", {
  table <- diffci_intervals(4, 4, 0.9)
  none <- which(is.na(table$lower))
  expect_gt(length(none), 0L)
  expect_identical(diffci_interval(table$x1[none[1]], 4, table$x2[none[1]], 4, 0.9),
                   c(lower = NA_real_, upper = NA_real_))
  expect_identical(which(is.na(table$upper)), none)
})
