// Link Statistics: what the open link has done since it opened, live: requests by function,
// outcomes, round trips with a histogram. A window beside the main one; the figures are
// counted on the link's thread and read here as snapshots a few times a second, and only
// while the window shows.
#pragma once

#include <QDateTime>
#include <QWidget>
#include <memory>
#include <vector>

#include "boardlink/link_statistics.h"

class QPlainTextEdit;
class QPushButton;
class QTimer;

// The round trips' histogram, drawn small: bars from minimum to maximum.
class RoundTripChart : public QWidget {
    Q_OBJECT
  public:
    explicit RoundTripChart(QWidget* parent);
    void setFigures(std::vector<long> counts, double minimumMs, double maximumMs);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<long> counts_;
    double minimumMs_ = 0;
    double maximumMs_ = 0;
};

class LinkStatisticsForm : public QWidget {
    Q_OBJECT
  public:
    LinkStatisticsForm();

    // The figures of the link just opened, named as the log names it.
    void showLink(std::shared_ptr<boardlink::LinkStatistics> statistics, const QString& name);
    // The link has closed: its last figures stay, marked as those of a closed link.
    void linkClosed();
    // Shows the window and brings it to the front; centred on `owner` the first time,
    // later where the user left it.
    void showCentredOnce(QWidget* owner);

    // The text "Copy as text" puts on the clipboard, as of now.
    QString figuresText();
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void ButtonResetClick();
    void ButtonCopyClick();

    QPlainTextEdit* Figures = nullptr;
    RoundTripChart* Chart = nullptr;
    QPushButton* ButtonReset = nullptr;
    QPushButton* ButtonCopy = nullptr;
    QPushButton* ButtonClose = nullptr;
    QTimer* RefreshTimer = nullptr;

    std::shared_ptr<boardlink::LinkStatistics> statistics_;
    QString name_;
    bool closed_ = false;
    unsigned long seenVersion_ = 0;
    boardlink::LinkFigures figures_;
    bool placed_ = false;
};
