/*
 * Builds the subcommands that turn one text into another. Registration and decoding are shared:
 * parsing stores a job in run, and that job, when called, decodes TEXT, passes the UTF-16 to the
 * command's transform and returns the transform's exit status. A transform therefore never sees
 * malformed UTF-8, and it writes its result back as UTF-8 with a closing newline.
 */
#include "text_commands.h"

#include <functional>
#include <memory>

#include "cli/cli_app.h"
#include "cli/text_argument.h"
#include "core/escape.h"
#include "core/unescape.h"
#include "core/utf8.h"

namespace cellspot::cli {
namespace {

struct TextOptions {
    std::string text;
};

using TextTransform = std::function<int(const std::u16string&, std::ostream&, std::ostream&)>;

// Registers a subcommand that reads one UTF-8 TEXT and hands it to transform.
void addTextCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err,
                    const std::string& name, const std::string& description,
                    const TextTransform& transform) {
    // CLI11 keeps a reference to options->text and fills it during parsing, after this function
    // has returned, so the struct lives on the heap and the lambdas share it.
    auto options = std::make_shared<TextOptions>();
    auto* command = app.add_subcommand(name, description);
    command->add_option("TEXT", options->text, "Text (UTF-8)")->required();
    // transform is copied because the callers pass a temporary; run, out and err are held by
    // reference and must outlive the job.
    command->callback([options, transform, &run, &out, &err] {
        run = [options, transform, &out, &err] {
            const auto text = decodeArgument("TEXT", options->text, err);
            return text ? transform(*text, out, err) : kExitBadInput;
        };
    });
}

}  // namespace

void addEscapeCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err) {
    addTextCommand(app, run, out, err, "escape", "Print TEXT in the address escape form",
                   [](const std::u16string& text, std::ostream& o, std::ostream&) {
                       o << toUtf8(Enscape(text)) << '\n';
                       return kExitOk;
                   });
}

void addUnescapeCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err) {
    addTextCommand(app, run, out, err, "unescape", "Read TEXT back from the address escape form",
                   [](const std::u16string& text, std::ostream& o, std::ostream& e) {
                       const UnescapeResult result = UnEnscape(text);
                       // Well-formed UTF-8 can still be a malformed escape form, hence a second
                       // bad-input exit after the one for decoding.
                       if (const auto* error = std::get_if<UnescapeError>(&result)) {
                           e << "error: " << error->message() << '\n';
                           return kExitBadInput;
                       }
                       o << toUtf8(std::get<std::u16string>(result)) << '\n';
                       return kExitOk;
                   });
}

void addGbkEncodeCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err) {
    addTextCommand(app, run, out, err, "gbk-encode",
                   "Print TEXT with its double-byte characters as GBK percent escapes",
                   [](const std::u16string& text, std::ostream& o, std::ostream&) {
                       o << toUtf8(GbkUrlEncode(text)) << '\n';
                       return kExitOk;
                   });
}

}  // namespace cellspot::cli
