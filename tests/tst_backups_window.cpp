#include <QTest>
class TestBackupsWindow final : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TestBackupsWindow)
#include "tst_backups_window.moc"
