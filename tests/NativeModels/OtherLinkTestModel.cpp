// A compiled model with no states, handlers or variables.
#include "EngineCore/HighLevel/AI/QelXAIModel.h"

// A model whose three tables hold only the closing entry with an empty name, giving the registry a
// second model and a case where each table ends at index 0.
class OtherLinkTestAI : public QelX::AIModel
{
public:
    static const QelX::StateMapEntry kStateMap[];
    static const QelX::HandlerMapEntry kHandlerMap[];
    static const QelX::VariableMapEntry kVariableMap[];
};

const QelX::StateMapEntry OtherLinkTestAI::kStateMap[] = {{"", nullptr, nullptr, nullptr}};
const QelX::HandlerMapEntry OtherLinkTestAI::kHandlerMap[] = {{"", nullptr}};
const QelX::VariableMapEntry OtherLinkTestAI::kVariableMap[] = {{"", 0}};

QELX_REGISTER_NATIVE_AI_MODEL(OtherLinkTestAI);
