# The package reads the same results as the program: whole tables compared
# with the program's csv, bit for bit after parsing.

designs <- list(
  list(n1 = 3, n2 = 3, alpha = "0.1", method = "classic"),
  list(n1 = 10, n2 = 12, alpha = "0.05", method = "classic"),
  list(n1 = 7, n2 = 1, alpha = "0.2", method = "classic"),
  list(n1 = 0, n2 = 4, alpha = "0.05", method = "classic"),
  list(n1 = 6, n2 = 0, alpha = "0.01", method = "classic"),
  # Some outcomes of this one have no interval.
  list(n1 = 4, n2 = 4, alpha = "0.9", method = "classic"),
  list(n1 = 6, n2 = 4, alpha = "0.05", method = "certified"),
  list(n1 = 3, n2 = 3, alpha = "0.05", method = "certified"),
  list(n1 = 0, n2 = 4, alpha = "0.05", method = "certified"),
  list(n1 = 4, n2 = 4, alpha = "0.9", method = "certified")
)

test_that("every design's table is the program's csv", {
  for (d in designs) {
    label <- sprintf("%d x %d, alpha %s, %s", d$n1, d$n2, d$alpha, d$method)
    expected <- program_table(d$n1, d$n2, d$alpha, d$method)
    expect_identical(names(expected), c("s1", "s2", "lci", "upci"), label = label)
    got <- diffci_intervals(d$n1, d$n2, as.numeric(d$alpha), method = d$method)

    expect_s3_class(got, "data.frame")
    expect_identical(names(got), c("x1", "x2", "lower", "upper"))
    expect_identical(got$x1, rep(0:d$n1, each = d$n2 + 1L), label = label)
    expect_identical(got$x2, rep(0:d$n2, times = d$n1 + 1L), label = label)
    # The program lists the accepted outcomes; the others have no interval.
    accepted <- !is.na(got$lower)
    expect_identical(is.na(got$upper), !accepted, label = label)
    expect_identical(got$x1[accepted], expected$s1, label = label)
    expect_identical(got$x2[accepted], expected$s2, label = label)
    expect_identical(got$lower[accepted], expected$lci, label = label)
    expect_identical(got$upper[accepted], expected$upci, label = label)
  }
})

test_that("diffci_interval gives each outcome's row of the program's csv", {
  expected <- program_table(10, 12, "0.05")
  one <- diffci_interval(expected$s1[5], 10, expected$s2[5], 12, 0.05)
  expect_identical(one, c(lower = expected$lci[5], upper = expected$upci[5]))
  all <- diffci_interval(expected$s1, 10, expected$s2, 12, 0.05)
  expect_identical(all, cbind(lower = expected$lci, upper = expected$upci))

  expected <- program_table(6, 4, "0.05", "certified")
  all <- diffci_interval(expected$s1, 6, expected$s2, 4, 0.05, method = "certified")
  expect_identical(all, cbind(lower = expected$lci, upper = expected$upci))
  # The default is the classic method, whose table differs from this one.
  expect_false(identical(diffci_interval(expected$s1, 6, expected$s2, 4, 0.05), all))
})
