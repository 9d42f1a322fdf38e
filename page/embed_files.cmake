# Writes OUTPUT, a C++ source holding each of FILES (paths under SOURCE_DIR) as bytes,
# found by pageFile(path).
set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS FILES)
  file(READ ${SOURCE_DIR}/${name} content HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
  string(APPEND arrays "constexpr char kFile${index}[] = {${bytes}};\n")
  string(APPEND entries "    {\"${name}\", {kFile${index}, sizeof kFile${index}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT} "// Made by embed_files.cmake at build time; do not edit.
#include \"page/page_files.h\"

#include <array>
#include <utility>

namespace cellspot::page {
namespace {

${arrays}
constexpr std::pair<std::string_view, std::string_view> kFiles[] = {
${entries}};

}  // namespace

std::optional<std::string_view> pageFile(std::string_view path) {
    for (const auto& [name, content] : kFiles) {
        if (name == path) {
            return content;
        }
    }
    return std::nullopt;
}

}  // namespace cellspot::page
")
