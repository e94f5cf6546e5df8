#pragma once

namespace korvane::platform {

// Keeps what the process holds in memory (passwords, keys) inside it: no core
// file is written whatever signal ends it, and no other process of the same
// user may read its memory or attach to it. Called first thing in main,
// before any secret is read. Best effort: the calls it makes do not fail on
// the systems korvane supports.
void KeepMemoryPrivate();

// Makes writing to a pipe whose reader has gone an ordinary write error
// (EPIPE) instead of a signal that kills the process, so that the console
// writer can report it and the run end with a failure status.
void ReportBrokenPipesAsErrors();

// Ends the process with exit status 1 and one line on standard error when an
// exception escapes anywhere, a background thread included: "Error: out of
// memory" for std::bad_alloc, "Error: " and what() for any other standard
// exception, instead of the runtime's abort (status 134, no useful text).
void ExitCleanlyOnUncaughtException();

// Writes that line for the exception being handled (see above) to standard
// error without allocating memory. For a catch block of the entry point.
void ReportCurrentException() noexcept;

}  // namespace korvane::platform
