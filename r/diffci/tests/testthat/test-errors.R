test_that("arguments that cannot serve stop with a message naming them", {
  cases <- list(
    list(quote(diffci_intervals(2.5, 3)), "n1 must be a whole number, not 2.5"),
    list(quote(diffci_intervals(3, -1)), "n2 must lie between 0 and"),
    list(quote(diffci_intervals(NA, 3)), "n1 must be numeric, not logical"),
    list(quote(diffci_intervals(NA_real_, 3)), "n1 must not be NA"),
    list(quote(diffci_intervals("3", 3)), "n1 must be numeric, not character"),
    list(quote(diffci_intervals(c(3, 4), 3)), "n1 must be a single number, not a vector of length 2"),
    list(quote(diffci_intervals(Inf, 3)), "n1 must be a whole number, not Inf"),
    list(quote(diffci_intervals(3e9, 3)), "n1 must lie between 0 and 2147483647"),
    list(quote(diffci_intervals(3, 3, 0)), "alpha must lie strictly between 0 and 1, not 0"),
    list(quote(diffci_intervals(3, 3, 1)), "alpha must lie strictly between 0 and 1, not 1"),
    list(quote(diffci_intervals(3, 3, -0.05)), "alpha must lie strictly between 0 and 1"),
    list(quote(diffci_intervals(3, 3, NA_real_)), "alpha must not be NA"),
    list(quote(diffci_intervals(3, 3, NaN)), "alpha must not be NA"),
    list(quote(diffci_intervals(3, 3, "0.05")), "alpha must be numeric, not character"),
    list(quote(diffci_intervals(3, 3, c(0.05, 0.1))), "alpha must be a single number"),
    list(quote(diffci_intervals(3, 3, 1e-17)), "1 - alpha"),
    list(quote(diffci_intervals(3, 3, 0.05, threads = -1)), "threads must lie between 0 and 1024, not -1"),
    list(quote(diffci_intervals(3, 3, 0.05, threads = 1025)), "threads must lie between 0 and 1024, not 1025"),
    list(quote(diffci_interval(4, 3, 0, 3)), "x1 must lie between 0 and n1 = 3, not 4"),
    list(quote(diffci_interval(0, 3, c(1, 5), 3)), "x2 must lie between 0 and n2 = 3, not 5"),
    list(quote(diffci_interval(1.5, 3, 0, 3)), "x1 must be a whole number, not 1.5"),
    list(quote(diffci_interval(c(1, NA), 3, 0, 3)), "x1 must not be NA \\(element 2 is\\)"),
    list(quote(diffci_interval(c(1, 2.5), 3, 0, 3)), "x1 must hold whole numbers, not 2.5"),
    list(quote(diffci_interval(numeric(), 3, 0, 3)), "x1 must not be empty"),
    list(quote(diffci_interval(c(0, 1), 3, c(0, 1, 2), 3)), "x1 and x2 must have the same length"),
    list(quote(diffci_interval(1, 3, 1, 3, alpha = 2)), "alpha must lie strictly between 0 and 1, not 2"),
    list(quote(diffci_intervals(3, 3, 0.05, method = "exact")), 'method must be "classic" or "certified", not "exact"'),
    list(quote(diffci_intervals(3, 3, 0.05, method = "Certified")), 'not "Certified"'),
    list(quote(diffci_intervals(3, 3, 0.05, method = "")), 'method must be "classic" or "certified", not ""'),
    list(quote(diffci_intervals(3, 3, 0.05, 1)), 'method must be "classic" or "certified", not numeric'),
    list(quote(diffci_intervals(3, 3, 0.05, method = NA_character_)), 'method must be .* not NA'),
    list(quote(diffci_intervals(3, 3, 0.05, method = c("certified", "classic"))), "not a vector of length 2"),
    list(quote(diffci_interval(1, 3, 1, 3, method = "exact")), 'method must be "classic" or "certified", not "exact"'),
    list(quote(diffci_interval(1, 3, 1, 3, method = TRUE)), 'method must be "classic" or "certified", not logical')
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  }
})

test_that("a design too large for memory is refused, not attempted", {
  error <- tryCatch(diffci_intervals(2000000000, 2000000000), error = identity)
  expect_match(conditionMessage(error), "more than this program can number")
  expect_null(conditionCall(error))
})
