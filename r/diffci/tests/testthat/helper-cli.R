# The diffci program, whose csv output the package must reproduce: named by
# DIFFCI_EXE (the test scripts set it), else found on the PATH.
diffci_program <- function() {
  exe <- Sys.getenv("DIFFCI_EXE")
  if (!nzchar(exe)) exe <- Sys.which("diffci")
  if (!nzchar(exe) || !file.exists(exe)) {
    skip("the diffci program was not found: set DIFFCI_EXE to its path")
  }
  unname(exe)
}

# The table that `diffci N1 N2 ALPHA --format csv` prints, parsed.
program_table <- function(n1, n2, alpha) {
  out <- system2(diffci_program(), c(n1, n2, alpha, "--format", "csv"), stdout = TRUE)
  status <- attr(out, "status")
  if (!is.null(status)) stop(sprintf("diffci %s %s %s failed with status %d", n1, n2, alpha, status))
  utils::read.csv(text = out, colClasses = c("integer", "integer", "numeric", "numeric"))
}
