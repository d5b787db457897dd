/*
 * Parses the synthetic device description text. ParseDescriptions hands each line that is neither
 * blank nor a comment to ParseLine. ParseLine tokenizes it, checks the kind and consumes the known
 * keys, passing formats= to ParseFormats and ParseMode. Every failure leaves a reason, which
 * becomes a numbered problem. FormatsText writes modes back in the form ParseFormats reads.
 */
#include "DeviceDescription.h"

#include <gst/video/video.h>

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace testdevices {
namespace {

// A whole non-negative number within [minimum, maximum].
bool ParseNumber(std::string_view text, int minimum, int maximum, int* out)
{
    if (text.empty())
        return false;
    int value = 0;
    // from_chars reads an optional minus sign and digits only, so a leading plus or space fails.
    // The whole text must be consumed, so "30fps" fails, and a value that overflows sets the error
    // code.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum)
        return false;
    *out = value;
    return true;
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    // Empty pieces are kept, and at least one part always comes back. For example, "30//15" gives
    // 30, an empty part and 15, and the empty part later fails in ParseNumber. The parts point
    // into text.
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

bool IsKnownFormat(const std::string& name)
{
    if (name == "MJPG")
        return true;
    const GstVideoFormat format = gst_video_format_from_string(name.c_str());
    // MJPG is accepted by name; any other name must be a GStreamer video format other than the
    // unknown and encoded values.
    return format != GST_VIDEO_FORMAT_UNKNOWN && format != GST_VIDEO_FORMAT_ENCODED;
}

// "FORMAT:WIDTHxHEIGHT@RATES"
std::optional<VideoMode> ParseMode(std::string_view text, std::string* reason)
{
    const size_t colon = text.find(':');
    const size_t at = text.find('@');
    // The first colon and the first @ split the mode, and the @ must come after the colon.
    // Example: YUY2:640x480@30/15 gives format YUY2, size 640x480 and rates 30 then 15.
    if (colon == std::string_view::npos || at == std::string_view::npos || at < colon) {
        *reason = "expected FORMAT:WIDTHxHEIGHT@RATES, got \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    VideoMode mode;
    mode.format = std::string(text.substr(0, colon));
    if (!IsKnownFormat(mode.format)) {
        *reason = "unknown format \"" + mode.format + "\"";
        return std::nullopt;
    }
    const std::string_view size = text.substr(colon + 1, at - colon - 1);
    const size_t x = size.find('x');
    // The size splits at its first x, so 640x480x2 fails on the height. Zero sizes parse here, and
    // ChooseOutputCaps skips them later.
    if (x == std::string_view::npos || !ParseNumber(size.substr(0, x), 0, 16384, &mode.width)
        || !ParseNumber(size.substr(x + 1), 0, 16384, &mode.height)) {
        *reason = "bad frame size \"" + std::string(size) + "\"";
        return std::nullopt;
    }
    const std::string_view rates = text.substr(at + 1);
    const std::string badRates = "bad frame rates \"" + std::string(rates) + "\"";
    // A dash makes a range: 5-30 gives minRate 5 and maxRate 30 and leaves rates empty, while 30-5
    // and 5-30-40 fail. Without a dash, the slash-separated rates are kept in file order.
    if (const size_t dash = rates.find('-'); dash != std::string_view::npos) {
        mode.rateRange = true;
        if (!ParseNumber(rates.substr(0, dash), 0, 1000, &mode.minRate)
            || !ParseNumber(rates.substr(dash + 1), 0, 1000, &mode.maxRate) || mode.minRate > mode.maxRate) {
            *reason = badRates;
            return std::nullopt;
        }
        return mode;
    }
    for (std::string_view part : Split(rates, '/')) {
        int rate = 0;
        if (!ParseNumber(part, 0, 1000, &rate)) {
            *reason = badRates;
            return std::nullopt;
        }
        mode.rates.push_back(rate);
    }
    return mode;
}

// Splits `kind key=value key="quoted value"` into the kind and its keys.
bool Tokenize(const std::string& line, std::string* kind, std::vector<std::pair<std::string, std::string>>* pairs,
              std::string* reason)
{
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
    };
    skipSpace();
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        kind->push_back(line[i++]);
    for (;;) {
        skipSpace();
        // A # starts a comment only where a key would begin; inside a value it is part of the
        // value.
        if (i >= line.size() || line[i] == '#')
            return true;
        std::string key;
        while (i < line.size() && line[i] != '=' && line[i] != ' ' && line[i] != '\t')
            key.push_back(line[i++]);
        if (i >= line.size() || line[i] != '=' || key.empty()) {
            *reason = "expected key=value, got \"" + key + "\"";
            return false;
        }
        ++i;  // '='
        std::string value;
        // A value that opens with a double quote runs to the next unescaped quote and may contain
        // spaces; a backslash copies the next character literally. Any other value ends at white
        // space and may be empty.
        if (i < line.size() && line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size())
                    value.push_back(line[i++]);
                else
                    value.push_back(c);
            }
            if (!closed) {
                *reason = "unterminated quote in the value of " + key;
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                value.push_back(line[i++]);
        }
        // A key repeated on one line is an error, rather than the later value replacing the
        // earlier one.
        for (const auto& pair : *pairs) {
            if (pair.first == key) {
                *reason = "key " + key + " given twice";
                return false;
            }
        }
        pairs->emplace_back(std::move(key), std::move(value));
    }
}

std::optional<DeviceDescription> ParseLine(const std::string& line, std::string* reason)
{
    std::string kind;
    std::vector<std::pair<std::string, std::string>> pairs;
    const bool tokenized = Tokenize(line, &kind, &pairs, reason);
    // The kind is checked before the tokenizer's result, so a line with an unknown kind reports
    // the kind even when its keys are malformed too.
    if (kind != "camera" && kind != "microphone") {
        *reason = "unknown device kind \"" + kind + "\" (camera or microphone)";
        return std::nullopt;
    }
    if (!tokenized)
        return std::nullopt;
    std::map<std::string, std::string> keys(pairs.begin(), pairs.end());
    // take removes each key it reads, so any key left at the end is unknown. number leaves the
    // field at its default when the key is absent and fails with a reason when the value is out of
    // range.
    auto take = [&](const char* key) -> std::optional<std::string> {
        auto it = keys.find(key);
        if (it == keys.end())
            return std::nullopt;
        std::string value = it->second;
        keys.erase(it);
        return value;
    };
    auto number = [&](const char* key, int minimum, int maximum, int* out) {
        const auto text = take(key);
        if (!text)
            return true;
        if (ParseNumber(*text, minimum, maximum, out))
            return true;
        *reason = std::string("bad value of ") + key + ": \"" + *text + "\"";
        return false;
    };

    DeviceDescription device;
    if (kind == "camera") {
        device.kind = DeviceDescription::Kind::Camera;
        CameraDescription& camera = device.camera;
        camera.name = take("name").value_or("");
        camera.path = take("path").value_or("");
        const auto formats = take("formats");
        // formats is parsed before the numeric keys, so a bad format list is reported first. The
        // || chain then stops at the first bad number and reports it.
        if (!formats) {
            *reason = "a camera needs formats=";
            return std::nullopt;
        }
        auto modes = ParseFormats(*formats, reason);
        if (!modes)
            return std::nullopt;
        camera.modes = std::move(*modes);
        if (!number("fail-after", 0, 1 << 30, &camera.failAfterFrames)
            || !number("start-delay-ms", 0, 600000, &camera.startDelayMs)
            || !number("mjpg-replay", 0, 300, &camera.mjpgReplayFrames) || !number("flash", 0, 1, &camera.flash))
            return std::nullopt;
    } else if (kind == "microphone") {
        device.kind = DeviceDescription::Kind::Microphone;
        MicrophoneDescription& microphone = device.microphone;
        microphone.name = take("name").value_or("");
        microphone.path = take("path").value_or("");
        if (!number("freq", 1, 20000, &microphone.frequency) || !number("rate", 1000, 384000, &microphone.rate)
            || !number("channels", 1, 8, &microphone.channels)
            || !number("fail-after-ms", 0, 1 << 30, &microphone.failAfterMs)
            || !number("silent-first-ms", 0, 1 << 30, &microphone.silentFirstMs)
            || !number("beep", 0, 1, &microphone.beep) || !number("clock-ppm", -100000, 100000, &microphone.clockPpm))
            return std::nullopt;
    } else {
        *reason = "unknown device kind \"" + kind + "\" (camera or microphone)";
        return std::nullopt;
    }
    if (device.Name().empty()) {
        *reason = "a device needs a name";
        return std::nullopt;
    }
    // A std::map keeps its keys sorted, so the leftover key named here is the alphabetically first
    // one.
    if (!keys.empty()) {
        *reason = "unknown key " + keys.begin()->first;
        return std::nullopt;
    }
    return device;
}

}  // namespace

std::optional<std::vector<VideoMode>> ParseFormats(const std::string& text, std::string* reason)
{
    std::string ignored;
    std::string* why = reason ? reason : &ignored;
    std::vector<VideoMode> modes;
    // Checked before splitting, because Split would return one empty part and ParseMode would
    // report it as a malformed mode.
    if (text.empty()) {
        *why = "empty format list";
        return std::nullopt;
    }
    // One bad mode rejects the whole list: YUY2:640x480@30,MJPG:bad fails on its second entry.
    for (std::string_view part : Split(text, ',')) {
        auto mode = ParseMode(part, why);
        if (!mode)
            return std::nullopt;
        modes.push_back(std::move(*mode));
    }
    return modes;
}

std::string FormatsText(const std::vector<VideoMode>& modes)
{
    std::string text;
    for (const auto& mode : modes) {
        if (!text.empty())
            text += ',';
        // Writes the shape ParseMode reads: YUY2 640x480 with rates {30, 15} gives
        // YUY2:640x480@30/15, and a range gives min-max after the @.
        text += mode.format + ':' + std::to_string(mode.width) + 'x' + std::to_string(mode.height) + '@';
        if (mode.rateRange) {
            text += std::to_string(mode.minRate) + '-' + std::to_string(mode.maxRate);
        } else {
            for (size_t i = 0; i < mode.rates.size(); ++i)
                text += (i ? "/" : "") + std::to_string(mode.rates[i]);
        }
    }
    return text;
}

DescriptionSet ParseDescriptions(const std::string& text)
{
    DescriptionSet set;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Line numbers start at 1 and count every line, blank and comment lines included, so each
        // problem points at the line as it appears in the file.
        ++number;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::string reason;
        if (auto device = ParseLine(line, &reason))
            set.devices.push_back(std::move(*device));
        else
            set.problems.push_back("line " + std::to_string(number) + ": " + reason);
    }
    // Every line is still parsed so that all problems are reported together; any problem then
    // empties the device list.
    if (!set.problems.empty())
        set.devices.clear();
    return set;
}

DescriptionSet LoadDescriptionFile(const std::string& fileName)
{
    // Binary mode reads the bytes unchanged, and the whole file is copied into one string through
    // its stream buffer.
    std::ifstream file(fileName, std::ios::binary);
    if (!file) {
        DescriptionSet set;
        set.problems.push_back("cannot read the file");
        return set;
    }
    std::ostringstream text;
    text << file.rdbuf();
    DescriptionSet set = ParseDescriptions(text.str());
    // A readable file holding only blank or comment lines yields no problems and no devices, and
    // that case becomes a problem here.
    if (set.problems.empty() && set.devices.empty())
        set.problems.push_back("the file describes no devices");
    return set;
}

}  // namespace testdevices
