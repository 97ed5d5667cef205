// One Classic step without a document: a red star at the time given, with no
// roll of its own and a spread of half a turn. A time that is no finite
// number adds nothing.
#include "MainAI/MainAI.h"

#include <cmath>

using QelX::AIVariable;

namespace
{
const int kRedStar = 5;
const float kRoll = 0.0f;
const float kSpread = 180.0f;
} // namespace

int MainAI::onGenerateIpodSongData(int iArgumentCount, const AIVariable* pArguments, AIVariable*)
{
    const AIVariable v = iArgumentCount > 0 ? pArguments[0] : AIVariable();
    const AIVariable n = QelX::string.toNumber(v);
    if (!n.IsNumber() || !std::isfinite(n.GetNumberValue()))
    {
        QelX::log.error("onGenerateIpodSongData: the step's time '" << v
                                                                    << "' is no number: no step is added");
        return 0;
    }
    const AIVariable t = QelX::math.trunc(n, 1);
    QelX::log.message(t);
    QelX::table.add(tAudioTimeTable(), t);
    QelX::table.add(aClassicModel(), kRedStar);
    QelX::table.add(aClassicRotation(), kRoll);
    QelX::table.add(aClassicRandom(), kSpread);
    nAudioResetTime(QelX::table.getLast(tAudioTimeTable()));
    return 0;
}
