#pragma once

namespace fxtally {

/// The process's exit statuses: every run that gets past the command line succeeds, also
/// when fetching the quotes failed.
enum ExitStatus : int {
  kExitSuccess = 0,
  kExitCommandLineError = 2,
};

}  // namespace fxtally
