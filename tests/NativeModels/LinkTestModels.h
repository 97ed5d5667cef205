// Compiled models of the link test.
#pragma once

#include "EngineCore/HighLevel/AI/QelXAIModel.h"

// A model whose tables are static, so they can be read without an instance, while the procedures
// they point to are members and need one; iLastHandled is shared by all instances.
class LinkTestAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];

    int onIdleEnter(int, const QelX::AIVariable*, QelX::AIVariable*);
    int onIdleLoop(int, const QelX::AIVariable*, QelX::AIVariable*);
    int onIdleLeave(int, const QelX::AIVariable*, QelX::AIVariable*);
    int onInit(int, const QelX::AIVariable*, QelX::AIVariable*);
    int onShowShip(int, const QelX::AIVariable*, QelX::AIVariable*);

    // Which procedure ran last.
    static int iLastHandled;
};
