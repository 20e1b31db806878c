// The host double's session reader: any bytes either give a session or are
// refused with a SessionError that names the file; any other exception, a
// crash or a sanitizer report is a finding. An accepted session must also be
// valid JSON without a NUL byte.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "host/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = "fuzzed.json";
    try {
        hostdouble::parseSession(text, path);
    } catch (const hostdouble::SessionError& error) {
        if (std::string(error.what()).rfind(path + ": ", 0) != 0)
            fuzz::finding("parseSession", std::string("a message that does not name the file: ") + error.what());
        return 0;
    } catch (const std::exception& error) {
        fuzz::finding("parseSession", std::string("escaped ") + typeid(error).name() + ": " + error.what());
    }
    if (text.find('\0') != std::string::npos || !nlohmann::json::accept(text))
        fuzz::finding("parseSession", "accepted text that is not a JSON document");
    return 0;
}
