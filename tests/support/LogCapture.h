// Collects the engine's log lines for the length of a scope, through the
// level callbacks, which see every line before the log file does.
#pragma once

#include "EngineCore/LowLevel/Core/Log.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QelTest
{

struct LogLine
{
    char cLevel; // 'M', 'W' or 'E'
    int32_t iCategory;
    std::string sText;
};

inline std::vector<LogLine>& CapturedLines()
{
    static std::vector<LogLine> a;
    return a;
}

class LogCapture
{
public:
    LogCapture()
    {
        using Torvane::EngineCore::Log;
        CapturedLines().clear();
        Log::SetMessageCallback([](int32_t c, const char* p) { CapturedLines().push_back({'M', c, p}); });
        Log::SetWarningCallback([](int32_t c, const char* p) { CapturedLines().push_back({'W', c, p}); });
        Log::SetErrorCallback([](int32_t c, const char* p) { CapturedLines().push_back({'E', c, p}); });
    }
    ~LogCapture()
    {
        using Torvane::EngineCore::Log;
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
    }
    const std::vector<LogLine>& Lines() const { return CapturedLines(); }
    bool Has(char cLevel, const std::string& sText) const
    {
        for (const LogLine& o : CapturedLines())
            if (o.cLevel == cLevel && o.sText == sText) return true;
        return false;
    }
    // A line of the level that holds the text somewhere.
    bool HasPart(char cLevel, const std::string& sPart) const
    {
        for (const LogLine& o : CapturedLines())
            if (o.cLevel == cLevel && o.sText.find(sPart) != std::string::npos) return true;
        return false;
    }
    size_t Count(char cLevel) const
    {
        size_t n = 0;
        for (const LogLine& o : CapturedLines()) n += o.cLevel == cLevel;
        return n;
    }
    // The texts of one level, in order.
    std::vector<std::string> Texts(char cLevel) const
    {
        std::vector<std::string> a;
        for (const LogLine& o : CapturedLines())
            if (o.cLevel == cLevel) a.push_back(o.sText);
        return a;
    }
    void Clear() { CapturedLines().clear(); }
};

} // namespace QelTest
