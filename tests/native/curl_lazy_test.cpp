#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool curl_is_loaded() {
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  if (lib) dlclose(lib);
  return lib != nullptr;
}

TEST(CurlOnFirstUse, NotLoadedAtStartButByTheFirstCall) {
  // This binary links the program's code as the executable does. A fresh run of it (the death test
  // runs again from the start) must not have libcurl and its libraries mapped until a call needs them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool at_start = curl_is_loaded();
        CURL* handle = curl_easy_init();
        const bool after_call = curl_is_loaded();
        std::fprintf(stderr, "at_start=%d handle=%d after_call=%d\n", at_start, handle != nullptr, after_call);
        if (handle) curl_easy_cleanup(handle);
        std::exit(!at_start && handle && after_call ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "at_start=0 handle=1 after_call=1");
}

}  // namespace
