#pragma once

#include <string>

namespace testing_support {

/// Sets an environment variable (or unsets it, for nullptr) for the life of the object,
/// then restores what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

/// This process's id, for names of temporary files that other test programs do not share.
long ProcessId();

}  // namespace testing_support

namespace transport::testing {
using testing_support::ScopedEnv;
}  // namespace transport::testing
