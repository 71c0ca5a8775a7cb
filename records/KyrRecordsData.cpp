/*
 * Gives windows made alone a hub that answers every question empty, and makes and frees the live
 * report query whose posts go through the RequireKey rule.
 */
#include "KyrRecordsData.h"

#include "DbError.h"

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
    // One instance, made at first call, serves every window made alone and lives until the program
    // ends.
    static TNoReclDataSource none;
    return none;
}

void TKyrRecordsData::MakeReportQuery()
{
    reportQuery_ = std::make_unique<TQuery>();
    reportQuery_->RequestLive = true;
    reportQuery_->BeforePost = RequireKey(QStringLiteral("RECLID"));
    qResReport = reportQuery_.get();
}

void TKyrRecordsData::FreeReportQuery()
{
    // Cleared before the reset, so the shared pointer never names a freed query.
    qResReport = nullptr;
    reportQuery_.reset();
}

std::function<void(TDataSet*)> RequireKey(const QString& keyField)
{
    return [keyField](TDataSet* ds) {
        const TField* key = ds->FindField(keyField);
        if (key && !key->AsString().trimmed().isEmpty())
            return;
        // A row edited with an empty old key, or a table without the field, still posts.
        if (ds->State() == dsEdit && (!key || key->OldValue().toString().trimmed().isEmpty()))
            return;
        // For example, a new row whose RECLID is "  " trims to empty, so its post is refused.
        throw EDatabaseError(QStringLiteral("The row is not stored: enter its %1 first").arg(keyField));
    };
}
