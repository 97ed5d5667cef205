// Every row of the string, math, table, hashtable, xml, cache, server,
// session and network packages, called through its slot with nil arguments
// and with handles that name nothing: each answers its fixed count of
// results, writes nothing past them, and gives neutral values where it works
// on a handle.
#include "EngineCore/HighLevel/AI/API/DataBindingTestSupport.h"

#include <set>
#include <string>
#include <vector>

namespace QelTest
{
namespace
{

struct Row
{
    const char* pPackage;
    const char* pFunction;
    uint32_t iSlot;
    int iLeast, iMost, iResults;
};

const Row kRows[] = {
#define QEL_TEST_ROW(package, function, slot, least, most, results) {#package, #function, slot, least, most, results},
#define QEL_API_FUNCTION(package, function, slot, id, least, most, results, body)                            \
    QEL_TEST_ROW(package, function, slot, least, most, results)
#define QEL_API_NATIVE_ONLY(package, function, slot, id, least, most, results, body)                         \
    QEL_TEST_ROW(package, function, slot, least, most, results)
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
#undef QEL_TEST_ROW
};

const std::set<std::string> kPackages = {"string", "math",    "table",   "hashtable", "xml",
                                         "cache",  "server", "session", "network"};
// Packages whose every row works on a handle or the network record.
const std::set<std::string> kHandlePackages = {"table", "hashtable", "xml", "server", "session"};

bool IsNeutral(const ScriptValue& v)
{
    if (v.IsNil()) return true;
    if (v.IsBoolean()) return true;
    if (v.IsNumber()) return v.fNumber == 0.0f || v.fNumber == -1.0f;
    if (v.IsString()) return !v.pString || !v.pString[0];
    return false;
}

class DataRows : public DataBindingTest
{
protected:
    void TearDown() override
    {
        Torvane::EngineCore::Kernel::NetworkInfos* r = Torvane::EngineCore::Kernel::GetInstance()->GetNetworkInfos();
        r->oServers.RemoveAll();
        r->iCurrentServerID = r->iCurrentSessionID = 0;
        r->iCurrentServerStatus = r->iCurrentSessionStatus = 0;
        DataBindingTest::TearDown();
    }
};

TEST_F(DataRows, NilAndBadHandlesGiveEveryRowItsDefaultResults)
{
    int iRows = 0;
    for (const Row& o : kRows)
    {
        if (!kPackages.count(o.pPackage)) continue;
        iRows++;
        SCOPED_TRACE(std::string(o.pPackage) + "." + o.pFunction);
        const int iArguments = o.iMost == QEL_API_ANY ? o.iLeast + 2 : o.iMost;
        // A row of variable results answers none when its handle fails.
        const int iResults = o.iResults == QEL_API_ANY ? 4 : o.iResults;
        const int iCount = o.iResults == QEL_API_ANY ? 0 : o.iResults;
        const bool bNewInstance = std::string(o.pFunction) == "newInstance";
        for (const ScriptValue& vArgument : {ScriptNil(), ScriptHandle(0), ScriptHandle(0xFFFFFF)})
            Run(
                [&]
                {
                    const std::vector<ScriptValue> aIn((size_t)iArguments, vArgument);
                    const std::vector<ScriptValue> r = Call(o.iSlot, aIn, iResults, iCount);
                    if (!kHandlePackages.count(o.pPackage) || bNewInstance) return;
                    for (int i = 0; i < iCount; i++) EXPECT_TRUE(IsNeutral(r[(size_t)i])) << "result " << i;
                });
    }
    EXPECT_EQ(24 + 41 + 21 + 13 + 37 + 14 + 10 + 2 + 9, iRows);
}

} // namespace
} // namespace QelTest
