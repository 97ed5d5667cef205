// The installation's identifier: 32 characters drawn from a to z, A to Z and
// 0 to 9, appended to whatever sUniqueID already holds.
#include "MainAI/MainAI.h"

#include <cctype>
#include <cstring>

namespace
{
const size_t kIdentifierLength = 32;
const char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// A whole number drawn between the ends and rounded to the nearest: the
// ends come half as often as the numbers between them.
int Draw(int iLow, int iHigh)
{
    const QelX::AIVariable oDrawn = QelX::math.roundToNearestInteger(QelX::math.random(iLow, iHigh));
    const int i = (int)oDrawn;
    return i < iLow ? iLow : (i > iHigh ? iHigh : i);
}
} // namespace

void MainAI::CreateID()
{
    char aIdentifier[kIdentifierLength + 1];
    const QelX::AIVariable oCurrent = sUniqueID();
    const char* pCurrent = oCurrent.IsString() ? oCurrent.GetStringValue() : "";
    size_t n = strlen(pCurrent);
    if (n >= kIdentifierLength) return;
    memcpy(aIdentifier, pCurrent, n);
    // One character a pass, so the count of passes is fixed whatever the
    // draws answer.
    for (; n < kIdentifierLength; n++)
    {
        char c = kCharacters[Draw(1, 36) - 1];
        if (Draw(1, 2) == 2) c = (char)toupper((unsigned char)c);
        aIdentifier[n] = c;
    }
    aIdentifier[n] = 0;
    sUniqueID(aIdentifier);
}
