/*
 * Checks that `SharedLibrary` turns a base name and major version into a versioned file name,
 * loads a system library and returns a typed function from it. Both kinds of failure must raise
 * errors naming the missing library or symbol.
 */
#include "platform/interface/shared_library.h"

#include <gtest/gtest.h>

#include <string>

namespace kivo::platform {
namespace {

// Captureless lambdas convert to this function pointer. "no failure" marks an attempt that did not
// throw, which then fails the `starts_with` checks.
std::string failureOf(void (*attempt)()) {
  try {
    attempt();
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
  return "no failure";
}

TEST(SharedLibrary, ALibraryTheSystemLacksIsAClearErrorNamingIt) {
  std::string failure = failureOf([] { SharedLibrary("kivo-absent", 7); });
  // Only the prefix is compared, because the loader's own reason follows the colon.
  EXPECT_TRUE(failure.starts_with("cannot load libkivo-absent.so.7: ")) << failure;
}

TEST(SharedLibrary, AFunctionTheLibraryLacksIsAClearErrorNamingBoth) {
  std::string failure = failureOf([] {
    SharedLibrary math("m", 6);
    math.function<double (*)(double)>("kivo_absent_function");
  });
  EXPECT_TRUE(failure.starts_with("libm.so.6 lacks kivo_absent_function: ")) << failure;
}

TEST(SharedLibrary, LoadsTheSystemLibraryAndCallsItsFunction) {
  SharedLibrary math("m", 6);
  EXPECT_EQ(math.fileName(), "libm.so.6");
  // 6.25 and 2.5 are exact in binary floating point, so an exact equality check is sound here.
  auto squareRoot = math.function<double (*)(double)>("sqrt");
  EXPECT_EQ(squareRoot(6.25), 2.5);
}

}  // namespace
}  // namespace kivo::platform
