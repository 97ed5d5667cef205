// The script hash table with 100,000 keys, as the hashtable package uses it
// (each add looks the key up first): adds in descending and in random key
// order, then removes in ascending order; and, for comparison, gets in
// random order and a walk by index over the whole table; and the copy,
// comparison and release of a script value that holds it. Medians of five.
// Goal: an add or remove in any order costs about what its look-ups do
// (random adds look each key up twice), where shifting every later entry
// took seconds; ordered ones, whose look-ups stay in cache, within a frame's
// 100 ms.
#include "EngineCore/HighLevel/AI/AIVariable.h"

#include "FigureReporter.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Torvane::EngineCore;

namespace
{

const uint32 kKeys = 100000;

// "k" then the number in five digits: the keys sort by number.
String KeyOf(uint32 i)
{
    char a[16];
    snprintf(a, sizeof(a), "k%05u", i);
    return String(a);
}

void AddAll(AIVariableHashTable& oTable, const std::vector<String>& aKeys, const std::vector<uint32>& aOrder)
{
    AIVariable oValue;
    for (uint32 i : aOrder)
    {
        if (oTable.Contains(aKeys[i])) continue;
        oValue.SetNumberValue((float)i);
        oTable.Add(aKeys[i], oValue);
    }
}

} // namespace

int main()
{
    std::vector<String> aKeys;
    for (uint32 i = 0; i < kKeys; i++) aKeys.push_back(KeyOf(i));
    std::vector<uint32> aAscending(kKeys), aDescending(kKeys), aRandom(kKeys);
    for (uint32 i = 0; i < kKeys; i++) aAscending[i] = aDescending[kKeys - 1 - i] = aRandom[i] = i;
    // Fisher-Yates with a fixed Park-Miller generator: the same order every run.
    uint64 iSeed = 1;
    for (uint32 i = kKeys - 1; i > 0; i--)
    {
        iSeed = iSeed * 48271 % 2147483647;
        std::swap(aRandom[i], aRandom[iSeed % (i + 1)]);
    }

    AIVariableHashTable* pTable = nullptr;
    const auto fNew = [&] { QEL_ALLOC(pTable, true, 0); };
    const auto fFree = [&]
    {
        if (pTable->GetCount() != 0 && pTable->GetCount() != kKeys)
            printf("WRONG COUNT %u\n", pTable->GetCount());
        Memory::Free(pTable);
    };
    const double fDescending =
        MedianOfFiveMilliseconds([&] { AddAll(*pTable, aKeys, aDescending); }, fNew, fFree);
    const double fRandom = MedianOfFiveMilliseconds([&] { AddAll(*pTable, aKeys, aRandom); }, fNew, fFree);
    const double fRemove = MedianOfFiveMilliseconds(
        [&]
        {
            for (uint32 i : aAscending) pTable->Remove(aKeys[i]);
        },
        [&]
        {
            fNew();
            AddAll(*pTable, aKeys, aAscending);
        },
        fFree);
    uint32 iFound = 0;
    const double fGet = MedianOfFiveMilliseconds(
        [&]
        {
            for (uint32 i : aRandom) iFound += pTable->Get(aKeys[i]) != nullptr;
        },
        [&]
        {
            fNew();
            AddAll(*pTable, aKeys, aAscending);
        },
        fFree);
    float fSum = 0.0f;
    const double fWalk = MedianOfFiveMilliseconds(
        [&]
        {
            for (uint32 i = 0; i < pTable->GetCount(); i++)
                fSum += pTable->GetAt(i).GetNumberValue() + (float)pTable->GetKeyAt(i).GetCharCount();
        },
        [&]
        {
            fNew();
            AddAll(*pTable, aKeys, aRandom);
        },
        fFree);
    // A script value holding the table: a deep copy, a comparison with it and
    // its release, which walk the values by index or from the end.
    AIVariable* pValue = nullptr;
    AIVariable oCopy;
    bool bSame = true;
    const auto fNewValue = [&]
    {
        fNew();
        AddAll(*pTable, aKeys, aRandom);
        QEL_ALLOC(pValue, true, 0);
        pValue->SetHashTableValue(*pTable);
    };
    const auto fFreeValue = [&]
    {
        fFree();
        oCopy.SetType(AIVariable::kTypeNil);
        Memory::Free(pValue);
    };
    const double fCopy = MedianOfFiveMilliseconds([&] { oCopy = *pValue; }, fNewValue, fFreeValue);
    const double fCompare = MedianOfFiveMilliseconds([&] { bSame = bSame && oCopy == *pValue; },
                                                     [&]
                                                     {
                                                         fNewValue();
                                                         oCopy = *pValue;
                                                     },
                                                     fFreeValue);
    const double fRelease =
        MedianOfFiveMilliseconds([&] { pValue->SetType(AIVariable::kTypeNil); }, fNewValue, fFreeValue);
    printf("Script hash table, %u keys (median of five; goal: adds and removes about the cost of their "
           "look-ups, ordered ones within a frame's 100 ms):\n"
           "  descending adds %.2f ms, random adds %.2f ms, ascending removes %.2f ms\n"
           "  random gets %.2f ms (%u found), walk by index %.2f ms (%g)\n"
           "  as a script value: copy %.2f ms, comparison %.2f ms (%s), release %.2f ms\n",
           kKeys, fDescending, fRandom, fRemove, fGet, iFound, fWalk, (double)fSum, fCopy, fCompare,
           bSame ? "equal" : "DIFFERENT", fRelease);
    return 0;
}
