# Writes OUTPUT, a C++ source holding each of FILES (paths under SOURCE_DIR) and of
# VENDOR_FILES (paths under VENDOR_DIR, named "vendor/" and the part after the last slash)
# as bytes, found by pageFile(path).
set(arrays "")
set(entries "")
set(index 0)
function(embed path name)
  file(READ ${path} content HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
  string(APPEND arrays "constexpr char kFile${index}[] = {${bytes}};\n")
  string(APPEND entries "    {\"${name}\", {kFile${index}, sizeof kFile${index}}},\n")
  math(EXPR index "${index} + 1")
  set(arrays "${arrays}" PARENT_SCOPE)
  set(entries "${entries}" PARENT_SCOPE)
  set(index ${index} PARENT_SCOPE)
endfunction()
foreach(name IN LISTS FILES)
  embed(${SOURCE_DIR}/${name} ${name})
endforeach()
foreach(path IN LISTS VENDOR_FILES)
  get_filename_component(base ${path} NAME)
  embed(${VENDOR_DIR}/${path} vendor/${base})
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
