#include "mainwindow/CloudFolders.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>

QPixmap CloudIcon(int row, int width, int height) {
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromHsv((row * 27) % 360, 120, 200));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), 3, 3);
    const QString name = CloudProviders()[size_t(row)].Name;
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, width, height), Qt::AlignCenter,
               name.isEmpty() ? QString("+") : name.left(1));
    return pm;
}

void TCloudFolders::InitCloudFolders(QScrollArea *parent, int iconWidth, int iconHeight,
                                     double scale) {
    parent_ = parent;
    iconWidth_ = iconWidth;
    iconHeight_ = iconHeight;
    scale_ = scale;
    rows_.clear();
    spacer_ = nullptr;
}

void TCloudFolders::LoadCloudFolders() {
    if (!rows_.empty() || !parent_) return;
    const double s = scale_;
    const int m = int(10 * s), d = int(35 * s), nameWidth = int(110 * s), pathWidth = int(290 * s),
              spacerHeight = int(13 * s);
    const int t0 = int(28 * s);
    int t = t0;
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("sbCloudsContent"));
    content_->setUpdatesEnabled(false);
    for (int i = 0; i < kCloudRows; ++i, t += d) {
        TCloudFolderRow row;
        row.Icon = new QLabel(content_);
        row.Icon->setGeometry(m, int(t + 2 * s), iconWidth_, iconHeight_);
        row.Icon->setPixmap(CloudIcon(i, iconWidth_, iconHeight_));
        row.Name = new QLineEdit(content_);
        row.Name->setObjectName(QStringLiteral("leCloudName%1").arg(i));
        row.Name->setFrame(false);
        row.Name->setGeometry(m + iconWidth_ + m, t, nameWidth, row.Name->sizeHint().height());
        row.Path = new QLineEdit(content_);
        row.Path->setObjectName(QStringLiteral("leCloudPath%1").arg(i));
        row.Path->setFrame(false);
        row.Path->setGeometry(row.Name->x() + nameWidth + m, t, pathWidth,
                              row.Path->sizeHint().height());
        QString name, path;
        LoadCloudRow(i, name, path);
        row.Name->setText(name);
        row.Path->setText(path);
        rows_.push_back(row);
    }
    // Keeps a margin below the last row inside the scroll box.
    spacer_ = new QWidget(content_);
    const TCloudFolderRow &last = rows_.back();
    spacer_->setGeometry(1, last.Path->y() + last.Path->height(), 1, spacerHeight);
    const QSize contentSize(rows_.back().Path->x() + pathWidth + m, spacer_->y() + spacerHeight);
    content_->resize(contentSize);
    // The box may fit its content to its window: the rows keep the room they need.
    content_->setMinimumSize(contentSize);
    // The headings over their columns, in the band the first row leaves above it.
    if (QWidget *page = parent_->parentWidget()) {
        const char *names[] = {"lCloudName", "lCloudPath"};
        const QLineEdit *columns[] = {rows_.front().Name, rows_.front().Path};
        for (int i = 0; i < 2; ++i) {
            QLabel *heading = headings_[i] ? headings_[i].data()
                                           : page->findChild<QLabel *>(QLatin1String(names[i]));
            if (!heading) continue;
            if (!headings_[i]) headingsHome_ = heading->parentWidget();
            headings_[i] = heading;
            heading->setParent(content_);
            // The whole band: a heading in a script the font lacks (CJK) is taller than the
            // font's own line.
            heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            heading->setGeometry(columns[i]->x(), 0, columns[i]->width(), t0 - 2);
            heading->show();
        }
    }
    content_->setUpdatesEnabled(true);
    parent_->setWidget(content_);
    // Every row shows without scrolling: the box is as tall as its rows and its margin.
    parent_->setMinimumHeight(contentSize.height() + 2 * parent_->frameWidth());
}

void TCloudFolders::SaveCloudFolders() const {
    // All rows every time: an emptied row is stored empty and comes back empty.
    for (size_t i = 0; i < rows_.size(); ++i)
        WriteCloudFolder(int(i), rows_[i].Name->text(), rows_[i].Path->text());
}

void TCloudFolders::ClearCloudFolderRows() {
    rows_.clear();
    spacer_ = nullptr;
    // The headings go back to their page before the rows' box is freed.
    for (QPointer<QLabel> &heading : headings_)
        if (heading && headingsHome_) {
            heading->hide();
            heading->setParent(headingsHome_);
        }
    if (parent_) delete parent_->takeWidget();
    content_ = nullptr;
}

std::vector<TPlace> TCloudFolders::Places(bool checkVolumeName) const {
    std::vector<std::pair<QString, QString>> rows;
    for (const TCloudFolderRow &r : rows_) rows.emplace_back(r.Name->text(), r.Path->text());
    return CloudPlaces(rows, checkVolumeName);
}
