# Intervals of a design are computed once per R process and kept here, keyed
# by the design and the method; every function below reads them from this
# cache. It keeps the CACHE_SIZE designs used last, so that a loop over many
# designs does not hold them all.
.cache <- new.env(parent = emptyenv())
.cache$tables <- list()
.cache$keys <- character()  # the least recently used first
CACHE_SIZE <- 16L

# Argument checks: each stops with one clear message naming the argument.

check_whole <- function(x, name, upper = .Machine$integer.max, upper_name = NULL) {
  if (!is.numeric(x) || is.factor(x)) {
    stop(sprintf("%s must be numeric, not %s", name, class(x)[1L]), call. = FALSE)
  }
  if (length(x) == 0L) stop(sprintf("%s must not be empty", name), call. = FALSE)
  bad <- which(is.na(x))
  if (length(bad)) stop(sprintf("%s must not be NA (element %d is)", name, bad[1L]), call. = FALSE)
  bad <- which(!is.finite(x) | x != trunc(x))
  if (length(bad)) {
    what <- if (length(x) == 1L) "be a whole number" else "hold whole numbers"
    stop(sprintf("%s must %s, not %s", name, what, format(x[bad[1L]], digits = 17L)), call. = FALSE)
  }
  bad <- which(x < 0 | x > upper)
  if (length(bad)) {
    limit <- if (is.null(upper_name)) format(upper) else sprintf("%s = %d", upper_name, as.integer(upper))
    stop(sprintf("%s must lie between 0 and %s, not %s", name, limit, format(x[bad[1L]], digits = 17L)),
         call. = FALSE)
  }
  as.integer(x)
}

check_count <- function(x, name, upper = .Machine$integer.max) {
  if (is.numeric(x) && length(x) != 1L) {
    stop(sprintf("%s must be a single number, not a vector of length %d", name, length(x)), call. = FALSE)
  }
  check_whole(x, name, upper)
}

# The most threads a computation takes, as the programs allow (0: one per
# hardware thread).
MAX_THREADS <- 1024L

check_alpha <- function(alpha) {
  if (!is.numeric(alpha) || is.factor(alpha)) {
    stop(sprintf("alpha must be numeric, not %s", class(alpha)[1L]), call. = FALSE)
  }
  if (length(alpha) != 1L) {
    stop(sprintf("alpha must be a single number, not a vector of length %d", length(alpha)), call. = FALSE)
  }
  if (is.na(alpha)) stop("alpha must not be NA", call. = FALSE)
  if (!(alpha > 0 && alpha < 1)) {
    stop(sprintf("alpha must lie strictly between 0 and 1, not %s", format(alpha, digits = 17L)), call. = FALSE)
  }
  as.double(alpha)
}

# How the regions are built: the first is the default.
METHODS <- c("classic", "certified")

# One of METHODS, matched as match.arg does (the default vector gives the
# first; a unique prefix serves).
check_method <- function(method) {
  if (identical(method, METHODS)) return(METHODS[1L])
  if (!is.character(method) || length(method) != 1L || is.na(method)) {
    what <- if (!is.character(method)) class(method)[1L]
            else if (length(method) != 1L) sprintf("a vector of length %d", length(method))
            else "NA"
    stop(sprintf("method must be \"classic\" or \"certified\", not %s", what), call. = FALSE)
  }
  tryCatch(match.arg(method, METHODS),
           error = function(e) {
             stop(sprintf("method must be \"classic\" or \"certified\", not \"%s\"", method), call. = FALSE)
           })
}

design_key <- function(n1, n2, alpha, method) sprintf("%d %d %a %s", n1, n2, alpha, method)

# The table of a checked design, from the cache or computed and then cached.
design_table <- function(n1, n2, alpha, method, threads) {
  key <- design_key(n1, n2, alpha, method)
  table <- .cache$tables[[key]]
  if (is.null(table)) {
    # The library's refusal of a design (too large, alpha too small) as an
    # error of the caller's call, not of this internal one.
    columns <- tryCatch(compute_table(n1, n2, alpha, threads, NULL, method),
                        error = function(e) stop(conditionMessage(e), call. = FALSE))
    table <- data.frame(columns, stringsAsFactors = FALSE)
    .cache$tables[[key]] <- table
  }
  keys <- c(setdiff(.cache$keys, key), key)
  if (length(keys) > CACHE_SIZE) {
    .cache$tables[keys[seq_len(length(keys) - CACHE_SIZE)]] <- NULL
    keys <- utils::tail(keys, CACHE_SIZE)
  }
  .cache$keys <- keys
  table
}

diffci_intervals <- function(n1, n2, alpha = 0.05, method = c("classic", "certified"), threads = 0L) {
  n1 <- check_count(n1, "n1")
  n2 <- check_count(n2, "n2")
  alpha <- check_alpha(alpha)
  method <- check_method(method)
  threads <- check_count(threads, "threads", MAX_THREADS)
  design_table(n1, n2, alpha, method, threads)
}

diffci_interval <- function(x1, n1, x2, n2, alpha = 0.05, method = c("classic", "certified"), threads = 0L) {
  n1 <- check_count(n1, "n1")
  n2 <- check_count(n2, "n2")
  alpha <- check_alpha(alpha)
  method <- check_method(method)
  threads <- check_count(threads, "threads", MAX_THREADS)
  x1 <- check_whole(x1, "x1", n1, "n1")
  x2 <- check_whole(x2, "x2", n2, "n2")
  if (length(x1) != length(x2) && length(x1) != 1L && length(x2) != 1L) {
    stop(sprintf("x1 and x2 must have the same length, or one of them length 1 (they have %d and %d)",
                 length(x1), length(x2)), call. = FALSE)
  }
  count <- max(length(x1), length(x2))
  x1 <- rep_len(x1, count)
  x2 <- rep_len(x2, count)
  table <- design_table(n1, n2, alpha, method, threads)
  # The table holds every outcome in scan order: x1 ascending, then x2.
  rows <- x1 * (n2 + 1L) + x2 + 1L
  if (count == 1L) {
    return(c(lower = table$lower[rows], upper = table$upper[rows]))
  }
  cbind(lower = table$lower[rows], upper = table$upper[rows])
}

diffci_clear_cache <- function() {
  count <- length(.cache$keys)
  .cache$tables <- list()
  .cache$keys <- character()
  invisible(count)
}

diffci_version <- function() library_version()
