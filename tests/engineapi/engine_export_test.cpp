// Each library's `Engine` export as a host calls it, loaded at run time: a call with a null
// reply is answered with a non-zero result and touches nothing; a call with a reply describes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Library {
  const char* name;
  const char* path;
};
void PrintTo(const Library& library, std::ostream* out) { *out << library.name; }

std::vector<Library> libraries() {
  std::vector<Library> list = {{"StubSolver", STUB_SOLVER_PATH}};
#ifdef STUB_ENGINE_PATH
  list.push_back({"StubEngine", STUB_ENGINE_PATH});
#endif
#ifdef KESTRIN_PATH
  list.push_back({"Kestrin", KESTRIN_PATH});
#endif
#ifdef ZELTOMAX_LIBRARY_PATH
  list.push_back({"Zeltomax", ZELTOMAX_LIBRARY_PATH});
#endif
  return list;
}

// The host's side of the pair that `Engine` fills: an address as wide as the library's.
struct Reply {
  const void* data;
  std::int32_t length;
};
using EngineExport = std::int32_t (*)(Reply*);

class EngineExportTest : public ::testing::TestWithParam<Library> {};

TEST_P(EngineExportTest, ANullReplyIsAnsweredAndAReplyIsFilled) {
  void* module = dlopen(GetParam().path, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  const auto engine = reinterpret_cast<EngineExport>(dlsym(module, "Engine"));
  ASSERT_NE(engine, nullptr);
  EXPECT_NE(engine(nullptr), 0);
  Reply reply{nullptr, 0};
  EXPECT_EQ(engine(&reply), 0);
  EXPECT_NE(reply.data, nullptr);
  EXPECT_GT(reply.length, 0);
  EXPECT_EQ(dlclose(module), 0);
}

INSTANTIATE_TEST_SUITE_P(Libraries, EngineExportTest, ::testing::ValuesIn(libraries()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
