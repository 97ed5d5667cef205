// Every row of the application, user, log, debug, input and system packages,
// called from inside a real AI call with nil, bad-handle, zero and empty-text
// inputs: each answers its row's count of results and writes nothing past
// them, whatever it was given.
#include "EngineCore/HighLevel/AI/AINativeAPIBindings.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/GameTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "support/ScriptCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

// Builds an array of binding pointers from the native API table and filters it by package name, so
// a row added there for one of the six packages is called without a new case here. The single test
// runs each chosen binding directly, with all its inputs set to one kind of value at a time, and
// reads the output buffer back against a marker number. The fixture creates a temporary movie
// beforehand, and after the calls the test sets the current game again before it destroys the
// players.
typedef int (*Binding)(int, const QelX::AIVariable*, QelX::AIVariable*);

struct Row
{
    const char* pPackage;
    const char* pFunction;
    Binding pBinding;
    // iMost can be QEL_API_ANY instead of a count; iLeast is read just in that case.
    long long iLeast, iMost, iResults;
};

// The prefix picks the function a row points to: native-only rows take the QelX_AIStack_Callback_
// one, the others the QelX_AIScriptAPI_ one.
const Row kRows[] = {
#define QEL_TEST_ROW(prefix, package, function, least, most, results)                                        \
    {#package, #function, &prefix##package##_##function, least, most, results},
#define QEL_API_FUNCTION(package, function, slot, id, least, most, results, body)                            \
    QEL_TEST_ROW(QelX_AIScriptAPI_, package, function, least, most, results)
#define QEL_API_NATIVE_ONLY(package, function, slot, id, least, most, results, body)                         \
    QEL_TEST_ROW(QelX_AIStack_Callback_, package, function, least, most, results)
#define QEL_API_UNSLOTTED(package, function, id, least, most, results, body)                                 \
    QEL_TEST_ROW(QelX_AIScriptAPI_, package, function, least, most, results)
#define QEL_API_UNSLOTTED_NATIVE_ONLY(package, function, id, least, most, results, body)                     \
    QEL_TEST_ROW(QelX_AIStack_Callback_, package, function, least, most, results)
#define QEL_API_EXPORTED(package, function, least, most, results, body)                                      \
    QEL_TEST_ROW(QelX_AIScriptAPI_, package, function, least, most, results)
#include "EngineCore/HighLevel/AI/QelXNativeAPI.def"
#undef QEL_TEST_ROW
};

// Compares the text of the whole name, so a package whose name merely starts with one of these is
// left out.
bool IsServicePackage(const char* p)
{
    for (const char* s : {"application", "user", "log", "debug", "input", "system"})
        if (strcmp(p, s) == 0) return true;
    return false;
}

class ServiceRows : public QelTest::GameSupport::OneGameTest
{
protected:
    // The movie that an external overlay tries leaves the factory's list of
    // temporary movies with the room it grew to.
    void WarmUp() override
    {
        if (Resource* p = Kernel::GetInstance()->GetResourceFactory()->CreateTemporaryResource(Resource::kTypeMovie))
            p->Release();
    }
};

TEST_F(ServiceRows, EveryRowAnswersItsResultsWhateverItIsGiven)
{
    pGame->CreatePlayer(pGame->GetDefaultPlayerID(), 0, 0);
    QelTest::ScriptCalls c(pGame);
    const QelX::AIVariable aKinds[] = {QelTest::ScriptNil(), QelTest::ScriptHandle(9999), QelTest::ScriptNumber(0),
                                       QelTest::ScriptText("")};
    int iRows = 0;
    for (const Row& r : kRows)
    {
        if (!IsServicePackage(r.pPackage)) continue;
        iRows++;
        // A row without an upper limit gets two inputs more than its least, so iLeast 1 gives 3;
        // any other row gets its full iMost.
        const int iInputs = (int)(r.iMost == QEL_API_ANY ? r.iLeast + 2 : r.iMost);
        const int iResults = (int)r.iResults;
        for (const QelX::AIVariable& oKind : aKinds)
        {
            // The extra element keeps data() pointing at a real value for a row with no inputs; it
            // is not counted in iInputs.
            std::vector<QelX::AIVariable> aIn((size_t)iInputs + 1, oKind);
            // Two guard elements follow the results: a row with 3 results has its guards at
            // indexes 3 and 4.
            std::vector<QelX::AIVariable> aOut((size_t)iResults + 2);
            for (QelX::AIVariable& v : aOut) v.SetNumberValue(QelTest::kUnwrittenResult);
            // Starts at -1 so that a call that never reaches the binding cannot pass for a row
            // with 0 results.
            int iCount = -1;
            c.Run([&] { iCount = r.pBinding(iInputs, aIn.data(), aOut.data()); });
            EXPECT_EQ(iResults, iCount) << r.pPackage << "." << r.pFunction;
            for (size_t i = (size_t)iResults; i < aOut.size(); i++)
                EXPECT_TRUE(aOut[i].iType == QelX::AIVariable::kTypeNumber &&
                            aOut[i].fNumber == QelTest::kUnwrittenResult)
                    << r.pPackage << "." << r.pFunction << " wrote past its results";
            // The opposite check: a binding that returns the right count but forgets to fill a
            // result leaves the marker there.
            for (int i = 0; i < iResults; i++)
                EXPECT_FALSE(aOut[(size_t)i].iType == QelX::AIVariable::kTypeNumber &&
                             aOut[(size_t)i].fNumber == QelTest::kUnwrittenResult)
                    << r.pPackage << "." << r.pFunction << " left result " << i << " unwritten";
        }
    }
    // Fails when the filter or the table changes the number of rows walked, so adding a row to one
    // of these packages means raising it.
    EXPECT_EQ(204, iRows);
    Kernel::GetInstance()->SetCurrentGame(pGame);
    pGame->DestroyAllPlayers();
}

} // namespace
