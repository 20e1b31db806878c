/*
 * Turns the JSON text of a session into a Session and plays it against a plug-in library.
 * readSession loads the bytes and passes them to parseSession, where a Reader checks keys and
 * types as it builds the result and throws SessionError at the first fault. runSession seeds the
 * shared Host, drives the plug-in step by step and compares what the Host collected with what the
 * session expects. An unmet expectation is noted and the run goes on, so one run can report
 * several.
 */
#include "host/session.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <iterator>
#include <nlohmann/json.hpp>

#include "plugin/CLZRPluginInterface.h"

namespace hostdouble {

namespace {

using nlohmann::json;

// The `where` arguments carry the position within the document, so a fault reads like "s.json:
// steps[2].glm: expected an integer". An empty `where` stands for the document itself.
class Reader {
public:
    explicit Reader(std::string path) : path_(std::move(path)) {}

    [[noreturn]] void fail(const std::string& where, const std::string& fault) const
    {
        throw SessionError(path_ + ": " + (where.empty() ? "" : where + ": ") + fault);
    }

    // Rejecting unknown keys keeps a misspelt expectation from being skipped in silence. The
    // object check comes first because callers go on to look up keys in the value.
    void onlyKeys(const json& object, const std::string& where, std::initializer_list<const char*> allowed) const
    {
        if (!object.is_object()) fail(where, "expected an object");
        for (const auto& item : object.items()) {
            bool known = false;
            for (const char* key : allowed) known = known || item.key() == key;
            if (!known) fail(where, "unknown key \"" + item.key() + "\"");
        }
    }

    int integer(const json& value, const std::string& where) const
    {
        // The type is the parser's, so 3.0 counts as a float and is refused, as is true. Of the
        // integers, 2147483647 passes and 2147483648 does not.
        if (!value.is_number_integer()) fail(where, "expected an integer");
        // Non-negative numbers are kept unsigned: read as signed, those above
        // INT64_MAX would wrap into range.
        const bool fits = value.is_number_unsigned()
                              ? value.get<std::uint64_t>() <= INT32_MAX
                              : value.get<std::int64_t>() >= INT32_MIN && value.get<std::int64_t>() <= INT32_MAX;
        if (!fits) fail(where, "integer out of the 32-bit range");
        return value.get<int>();
    }

    std::string text(const json& value, const std::string& where) const
    {
        if (!value.is_string()) fail(where, "expected a string");
        return value.get<std::string>();
    }

    std::optional<int> optionalInteger(const json& value, const std::string& where) const
    {
        if (value.is_null()) return std::nullopt;
        return integer(value, where);
    }

    std::vector<std::string> lines(const json& value, const std::string& where) const
    {
        if (!value.is_array()) fail(where, "expected an array of strings");
        std::vector<std::string> result;
        for (std::size_t i = 0; i < value.size(); ++i)
            result.push_back(text(value[i], where + "[" + std::to_string(i) + "]"));
        return result;
    }

    // A plain string means the user chose that path, which gives result 1. An object such as
    // {"cancel": 0} gives its number as the result, with an empty path.
    DialogAnswer dialog(const json& value, const std::string& where) const
    {
        if (value.is_string()) return {1, value.get<std::string>()};
        onlyKeys(value, where, {"cancel"});
        if (!value.contains("cancel")) fail(where, "expected a path or {\"cancel\": result}");
        return {integer(value["cancel"], where + ".cancel"), ""};
    }

    Step step(const json& value, const std::string& where) const
    {
        onlyKeys(value, where,
                 {"note", "parameters", "dialogs", "glm", "surface", "vmp_result", "expect", "expect_log",
                  "expect_files"});
        Step step;
        if (value.contains("note")) step.note = text(value["note"], where + ".note");
        if (value.contains("parameters")) {
            const json& parameters = value["parameters"];
            if (!parameters.is_object()) fail(where + ".parameters", "expected an object");
            for (const auto& item : parameters.items()) {
                const std::string at = where + ".parameters." + item.key();
                // The JSON type decides the kind of parameter: "5" is stored as a string and 5 as
                // an int. Null, fractions, booleans and nested values are refused by integer().
                if (item.value().is_string())
                    step.strings[item.key()] = item.value().get<std::string>();
                else
                    step.ints[item.key()] = integer(item.value(), at);
            }
        }
        if (value.contains("dialogs")) {
            const json& dialogs = value["dialogs"];
            if (!dialogs.is_array()) fail(where + ".dialogs", "expected an array");
            for (std::size_t i = 0; i < dialogs.size(); ++i)
                step.dialogs.push_back(dialog(dialogs[i], where + ".dialogs[" + std::to_string(i) + "]"));
        }
        // There are three cases here. Without the key the outer optional stays empty and the
        // previous GLM carries over; null fills it with an empty inner one, meaning no GLM; a
        // number becomes the new value.
        if (value.contains("glm")) step.glmValue = optionalInteger(value["glm"], where + ".glm");
        if (value.contains("surface")) step.surfaceValue = optionalInteger(value["surface"], where + ".surface");
        if (value.contains("vmp_result")) step.vmpResult = integer(value["vmp_result"], where + ".vmp_result");
        if (value.contains("expect")) {
            const json& expect = value["expect"];
            if (!expect.is_object()) fail(where + ".expect", "expected an object");
            for (const auto& item : expect.items()) {
                // For null neither member is set, which demands that the parameter be unset after
                // the command.
                Expected expected;
                if (item.value().is_string())
                    expected.text = item.value().get<std::string>();
                else if (!item.value().is_null())
                    expected.number = integer(item.value(), where + ".expect." + item.key());
                step.expect[item.key()] = expected;
            }
        }
        // Leaving the key out means the log is not checked, while an empty array demands that the
        // command log nothing.
        if (value.contains("expect_log")) step.expectLog = lines(value["expect_log"], where + ".expect_log");
        if (value.contains("expect_files"))
            step.expectFiles = lines(value["expect_files"], where + ".expect_files");
        return step;
    }

    Session session(const json& value) const
    {
        onlyKeys(value, "",
                 {"description", "host_version", "unterminated_strings", "glm", "surface", "vmp_result",
                  "expect_init", "expect_init_log", "expect_message_boxes", "expect_final_log", "steps"});
        Session session;
        session.path = path_;
        // Only the type is checked; the text itself is not kept.
        if (value.contains("description")) text(value["description"], "description");
        if (value.contains("host_version")) {
            const json& version = value["host_version"];
            if (!version.is_array() || version.size() != 3) fail("host_version", "expected [major, minor, sub]");
            for (int i = 0; i < 3; ++i)
                session.version[i] = integer(version[static_cast<std::size_t>(i)], "host_version");
        }
        if (value.contains("unterminated_strings")) {
            if (!value["unterminated_strings"].is_boolean()) fail("unterminated_strings", "expected true or false");
            session.unterminatedStrings = value["unterminated_strings"].get<bool>();
        }
        if (value.contains("glm")) session.glmValue = optionalInteger(value["glm"], "glm");
        if (value.contains("surface")) session.surfaceValue = optionalInteger(value["surface"], "surface");
        if (value.contains("vmp_result")) session.vmpResult = integer(value["vmp_result"], "vmp_result");
        if (value.contains("expect_init")) {
            if (!value["expect_init"].is_boolean()) fail("expect_init", "expected true or false");
            session.expectInit = value["expect_init"].get<bool>();
        }
        if (value.contains("expect_init_log"))
            session.expectInitLog = lines(value["expect_init_log"], "expect_init_log");
        if (value.contains("expect_message_boxes"))
            session.expectMessageBoxes = lines(value["expect_message_boxes"], "expect_message_boxes");
        if (value.contains("expect_final_log"))
            session.expectFinalLog = lines(value["expect_final_log"], "expect_final_log");
        // This is the only required key. An empty array is accepted and gives a session that just
        // initialises and destroys the plug-in.
        if (!value.contains("steps") || !value["steps"].is_array()) fail("steps", "expected an array of commands");
        for (std::size_t i = 0; i < value["steps"].size(); ++i)
            session.steps.push_back(step(value["steps"][i], "steps[" + std::to_string(i) + "]"));
        return session;
    }

private:
    std::string path_;
};

std::string joined(const std::vector<std::string>& lines)
{
    std::string result = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) result += (i ? ", " : "") + quote(lines[i].c_str());
    return result + "]";
}

// Copies the entries added after `mark`, an earlier size of the same list, which must not exceed
// the present size. With mark 4 and six lines, the result is the last two.
std::vector<std::string> since(const std::vector<std::string>& lines, std::size_t mark)
{
    return {lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end()};
}

// Prints each failure as it is found, so it appears in the output next to the step that caused it,
// and keeps it for the list that runSession returns.
class Checker {
public:
    explicit Checker(std::ostream& out) : out_(out) {}

    void lines(const std::string& what, const std::optional<std::vector<std::string>>& expected,
               const std::vector<std::string>& actual)
    {
        // Order, number and text of the lines must all match. An expectation without a value is
        // not checked.
        if (expected && *expected != actual) fail(what + " is " + joined(actual) + ", expected " + joined(*expected));
    }

    void fail(const std::string& message)
    {
        out_ << "UNMET: " << message << '\n';
        unmet.push_back(message);
    }

    std::vector<std::string> unmet;

private:
    std::ostream& out_;
};

void printParameters(std::ostream& out)
{
    out << "parameters:\n";
    for (const auto& [name, value] : host().strings) out << "  " << name << " = " << quote(value.c_str()) << '\n';
    for (const auto& [name, value] : host().ints) out << "  " << name << " = " << value << '\n';
}

// Compares printed forms, so the type counts as well: a string 5 becomes "5" with quotes and does
// not match the int 5. Likewise, a string that says unset is quoted and differs from a missing
// parameter.
void checkParameters(const std::string& where, const Step& step, Checker& check)
{
    for (const auto& [name, expected] : step.expect) {
        const auto text = host().strings.find(name);
        const auto number = host().ints.find(name);
        std::string actual = "unset";
        if (text != host().strings.end()) actual = quote(text->second.c_str());
        // Coming second, the int wins when both maps hold the name.
        if (number != host().ints.end()) actual = std::to_string(number->second);
        std::string wanted = "unset";
        if (expected.text) wanted = quote(expected.text->c_str());
        if (expected.number) wanted = std::to_string(*expected.number);
        if (actual != wanted) check.fail(where + ": \"" + name + "\" is " + actual + ", expected " + wanted);
    }
}

}  // namespace

Session parseSession(const std::string& text, const std::string& path)
{
    // The parser takes a NUL byte for the end of the text and would ignore
    // whatever follows it.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        throw SessionError(path + ": not valid JSON: a NUL byte at offset " + std::to_string(nul));
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception& error) {  // syntax, or a number beyond double
        std::string reason = error.what();
        const auto tag = reason.find("] ");
        // The library's messages start with a bracketed tag that ends in "] "; removing it with
        // those two characters leaves just the reason.
        if (tag != std::string::npos) reason.erase(0, tag + 2);
        throw SessionError(path + ": not valid JSON: " + reason);
    }
    return Reader(path).session(document);
}

Session readSession(const std::string& path)
{
    std::error_code error;
    // On Linux a directory can be opened as a file and fails only when read, so it is caught early
    // for a clear message. With the error code the query does not throw, and a missing path falls
    // through to the open below.
    if (std::filesystem::is_directory(path, error))
        throw SessionError(path + ": cannot read the session file: it is a directory");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw SessionError(path + ": cannot open the session file");
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::exception& failure) {  // the stream throws on a read error
        throw SessionError(path + ": cannot read the session file: " + failure.what());
    }
    return parseSession(text, path);
}

std::vector<std::string> runSession(const Session& session, const PluginLibrary& library, std::ostream& out,
                                    bool printTrace)
{
    // Clears what an earlier run left behind. This and the settings below come before the first
    // call into the library, so host functions called from there find the session's state.
    reset();
    Host& h = host();
    h.out = &out;
    h.printTrace = printTrace;
    std::copy(std::begin(session.version), std::end(session.version), h.version);
    h.unterminatedStrings = session.unterminatedStrings;
    h.glmValue = session.glmValue;
    h.surfaceValue = session.surfaceValue;
    h.vmpResult = session.vmpResult;

    out << "plug-in: " << library.getPluginName() << "\n  description: " << library.getPluginDescription()
        << "\n  author: " << library.getAuthor() << "\n  help file: " << quote(library.getHelpFile())
        << "\n  version: " << library.getPluginVersion() << "\n  GUI script: " << library.getGUIScript() << '\n';

    Checker check(out);
    // The plug-in object is owned here and its code lives in `library`, which therefore has to
    // outlive this call.
    std::unique_ptr<CLZRPluginInterface> plugin(library.createPlugin());
    if (!plugin) throw std::runtime_error("createPlugin returned null");

    out << "host version " << h.version[0] << '.' << h.version[1] << '.' << h.version[2] << ": initPlugin\n";
    const bool initialised = plugin->initPlugin();
    out << "initPlugin -> " << (initialised ? "true" : "false") << '\n';
    // A refusal can be the expected outcome: with expect_init false it is no failure, and the step
    // loop below simply does not run.
    if (initialised != session.expectInit)
        check.fail(std::string("initPlugin returned ") + (initialised ? "true" : "false"));
    check.lines("log of initPlugin", session.expectInitLog, h.log);

    if (!initialised && !session.steps.empty())
        out << "initPlugin refused: none of the session's " << session.steps.size() << " step(s) runs\n";
    for (std::size_t i = 0; initialised && i < session.steps.size(); ++i) {
        const Step& step = session.steps[i];
        // Parameters are added or overwritten, never cleared between steps, so a step sees what
        // earlier steps and the plug-in itself have set.
        for (const auto& [name, value] : step.strings) h.strings[name] = value;
        for (const auto& [name, value] : step.ints) h.ints[name] = value;
        // Looked up after the step's strings are in, so a step that names no command shows the one
        // still set. The label copies the text before execute can change it.
        const auto command = h.strings.find("Command");
        const std::string where = "step " + std::to_string(i + 1) + " (" +
                                  (command != h.strings.end() ? command->second : std::string("no command")) + ")";
        out << "\n== " << where << (step.note.empty() ? "" : ": " + step.note) << '\n';
        // Replaces the whole queue, so answers left over from the previous step, already reported
        // there, cannot feed this one.
        h.dialogs.assign(step.dialogs.begin(), step.dialogs.end());
        // The dereference yields the inner optional, which may be empty and then takes the current
        // GLM away.
        if (step.glmValue) h.glmValue = *step.glmValue;
        if (step.surfaceValue) h.surfaceValue = *step.surfaceValue;
        if (step.vmpResult) h.vmpResult = *step.vmpResult;

        // These lists grow over the whole session, so their sizes are noted before the command
        // runs, to tell its entries from earlier ones.
        const std::size_t logMark = h.log.size(), fileMark = h.savedFiles.size(), faultMark = h.faults.size();
        // A false return is noted as unmet; the checks below and the later steps still run.
        if (!plugin->execute()) check.fail(where + ": execute returned false");
        printParameters(out);

        for (const std::string& fault : since(h.faults, faultMark)) check.fail(where + ": " + fault);
        if (!h.dialogs.empty())
            check.fail(where + ": " + std::to_string(h.dialogs.size()) + " dialog answer(s) left unused");
        checkParameters(where, step, check);
        check.lines(where + ": log", step.expectLog, since(h.log, logMark));
        check.lines(where + ": saved files", step.expectFiles, since(h.savedFiles, fileMark));
    }

    const std::size_t logMark = h.log.size();
    out << '\n';
    // Destroys the plug-in while the Host still has its output stream, after the mark was taken
    // and before the message boxes are compared. Lines and boxes that come from its destructor are
    // thus printed and checked.
    plugin.reset();
    check.lines("log when destroyed", session.expectFinalLog, since(h.log, logMark));
    check.lines("message boxes", session.expectMessageBoxes, h.messageBoxes);
    // The stream belongs to the caller and may not outlive this run, so the Host must not keep
    // pointing at it.
    h.out = nullptr;
    return check.unmet;
}

}  // namespace hostdouble
