# The diffci program, whose csv output the package must reproduce: named by
# DIFFCI_EXE (the test scripts set it), else found on the PATH. Without it
# these tests are skipped, unless DIFFCI_REQUIRE_PROGRAM=1 makes that a
# failure (the test scripts do).
diffci_program <- function() {
  exe <- Sys.getenv("DIFFCI_EXE")
  if (!nzchar(exe)) exe <- Sys.which("diffci")
  if (!nzchar(exe) || !file.exists(exe)) {
    if (identical(Sys.getenv("DIFFCI_REQUIRE_PROGRAM"), "1")) {
      stop("the diffci program was not found (DIFFCI_EXE is ", shQuote(Sys.getenv("DIFFCI_EXE")), ")")
    }
    skip("the diffci program was not found: set DIFFCI_EXE to its path")
  }
  unname(exe)
}

# The table that `diffci N1 N2 ALPHA --format csv` prints (with `--method
# METHOD` when one is given), parsed.
program_table <- function(n1, n2, alpha, method = NULL) {
  args <- c(n1, n2, alpha, "--format", "csv", if (!is.null(method)) c("--method", method))
  out <- system2(diffci_program(), args, stdout = TRUE)
  status <- attr(out, "status")
  if (!is.null(status)) stop(sprintf("diffci %s failed with status %d", paste(args, collapse = " "), status))
  utils::read.csv(text = out, colClasses = c("integer", "integer", "numeric", "numeric"))
}
