#include "KyrRecordsData.h"

namespace {
// No other windows: every question has its empty answer and every request is left undone.
class TNoReclDataSource final : public IReclDataSource {
public:
    TReclTables* ReclTables() const override { return nullptr; }
    QString ReclID() const override { return {}; }
    TReclTestData PreparedTest() const override { return {}; }
    void RefreshCurveTimes() override {}
    QStringList BrowserReportSQL() const override { return {}; }
    void ShowDataForm() override {}
    void ShowDatabase() override {}
    void ShowReport() override {}
    void ShowCurves(const double (&)[2][10]) override {}
};
}  // namespace

IReclDataSource& NoReclDataSource()
{
    static TNoReclDataSource none;
    return none;
}
