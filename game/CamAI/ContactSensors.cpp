// What CamAI remembers of its contacts from one frame to the next, so that a
// contact lasting several frames is reported once.
#include "CamAI/CamAI.h"

namespace
{
std::string Key(const QelX::AIVariable& hObject)
{
    // object.getHashCode: the object's identifier as text.
    QelX::AIVariable sHash;
    QelX::CallNativeAPISlot(QelX::AIEngineAPISlot::object_getHashCode, 1, &hObject, &sHash);
    const char* p = sHash.GetStringValue();
    return p ? p : "";
}

std::string Number(const QelX::AIVariable& n)
{
    return std::to_string((long long)n.GetNumberValue());
}
} // namespace

bool CamAI::IsNewContact(const QelX::AIVariable& nOwn, const QelX::AIVariable& hOther,
                         const QelX::AIVariable& nOtherID)
{
    const std::string sKey = Number(nOwn) + "/" + Key(hOther) + "/" + Number(nOtherID);
    const bool bGoingOn = aContactsLastFrame.count(sKey) || aContactsThisFrame.count(sKey);
    aContactsThisFrame.insert(sKey);
    return !bGoingOn;
}

void CamAI::TurnContactFrame()
{
    aContactsLastFrame.swap(aContactsThisFrame);
    aContactsThisFrame.clear();
}

bool CamAI::IsNewWall(const QelX::AIVariable& hWall)
{
    const std::string sKey = Key(hWall);
    if (sKey == sWallAhead) return false;
    sWallAhead = sKey;
    return true;
}

void CamAI::NoWallAhead()
{
    sWallAhead.clear();
}
