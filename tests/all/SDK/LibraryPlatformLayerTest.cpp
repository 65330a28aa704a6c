// Which platform layer the built library carries, read from its dynamic
// symbol table: the Linux library neither loads code at run time nor holds
// anything of the macOS layer; a build with the macOS layer holds both.
// Linux only: the reader understands ELF files.

#include <gtest/gtest.h>

#if defined(__linux__)
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

struct DynamicSymbols {
  std::set<std::string> imported;  // undefined here, bound from other libraries
  std::set<std::string> defined;
};

// The names in the .dynsym section of a 64-bit ELF file, without versions.
DynamicSymbols readDynamicSymbols(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  DynamicSymbols symbols;
  if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
      bytes[EI_CLASS] != ELFCLASS64)
    return symbols;
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  auto section = [&](std::size_t index) {
    Elf64_Shdr s{};
    const std::size_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
    if (index < header.e_shnum && at + sizeof s <= bytes.size()) std::memcpy(&s, bytes.data() + at, sizeof s);
    return s;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr table = section(i);
    if (table.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr names = section(table.sh_link);
    const std::size_t end = std::min<std::size_t>(table.sh_offset + table.sh_size, bytes.size());
    for (std::size_t at = table.sh_offset; at + sizeof(Elf64_Sym) <= end; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, bytes.data() + at, sizeof symbol);
      const std::size_t nameAt = names.sh_offset + symbol.st_name;
      if (symbol.st_name == 0 || nameAt >= bytes.size()) continue;
      const std::string name(bytes.data() + nameAt, strnlen(bytes.data() + nameAt, bytes.size() - nameAt));
      (symbol.st_shndx == SHN_UNDEF ? symbols.imported : symbols.defined).insert(name);
    }
  }
  return symbols;
}

bool anyContains(const std::set<std::string>& names, const std::string& part) {
  for (const std::string& name : names)
    if (name.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(LibraryPlatformLayer, DynamicLoadingAndMacOSCodeOnlyWithTheMacOSLayer) {
  const DynamicSymbols symbols = readDynamicSymbols(ORVANE_TEST_LIBRARY_FILE);
  // The reader works: the library imports the resampler library and defines the SDK.
  ASSERT_TRUE(symbols.imported.contains("src_new")) << ORVANE_TEST_LIBRARY_FILE;
  ASSERT_TRUE(anyContains(symbols.defined, "OrvaneSDK11getInstance"));

#if defined(ORVANE_MACOS_LAYER)
  const bool macOSLayer = true;
#else
  const bool macOSLayer = false;
#endif
  for (const char* loaderCall : {"dlopen", "dlsym", "dlclose"})
    EXPECT_EQ(symbols.imported.contains(loaderCall), macOSLayer) << loaderCall;
  for (const char* macOSCode : {"ApplePlatformInfoProvider", "ExtensionLoader", "_Accelerate",
                                "getAbsoluteFilePathForFileInMainBundle", "loadExtensions"})
    EXPECT_EQ(anyContains(symbols.defined, macOSCode), macOSLayer) << macOSCode;
  for (const char* frameworkCall : {"CFBundleGetMainBundle", "vDSP_vfix16"})
    EXPECT_EQ(symbols.imported.contains(frameworkCall), macOSLayer) << frameworkCall;
}

#endif  // __linux__
