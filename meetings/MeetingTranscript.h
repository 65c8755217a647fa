#pragma once
// The meeting window's transcript band: the conversation as turns, each side's unfinished line timed
// "now" ("Them" above "Me"), the audio note and a 1-pt end marker, in a vertical scroll area. Row
// heights are measured for the band's width, but a row's widgets are built only while it lies in view,
// so a long meeting does not build every row at each redraw. A new final line (a change of the count
// of lines, not of the turns or the unfinished texts) scrolls the end marker to the bottom edge.
#include <QScrollArea>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meetings/MeetingSession.h"

namespace murmelo {

class MeetingTranscript : public QScrollArea {
public:
    static constexpr const char* listeningText = "Listening. The conversation appears here as people talk.";
    static constexpr const char* nothingText = "Nothing was transcribed in this meeting.";

    struct Row {
        enum class Kind { empty, line, audioNote, end } kind;
        std::string who, time, text;
        bool live = false;
    };

    explicit MeetingTranscript(std::shared_ptr<MeetingSession> session, QWidget* parent = nullptr);

    // The rows the session gives now, in order.
    static std::vector<Row> rowsOf(const MeetingSession& session);
    static std::vector<Row> rowsOf(const std::vector<MeetingLine>& lines, const std::string& partialMe,
                                   const std::string& partialThem, const std::string& audioNote, bool running);
    // Re-read the session; `linesChanged` when the number of final lines changed.
    void refresh();
    const std::vector<Row>& rows() const { return rows_; }
    // Indexes of the rows whose widgets exist now (those in view).
    std::vector<size_t> builtRows() const;
    // The built widget of row `i`, or none.
    QWidget* rowWidget(size_t i) const;
    // Row `i`'s place in the document (top and height).
    std::pair<int, int> rowPlace(size_t i) const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void layoutRows();
    void buildVisible();
    QWidget* build(const Row& row) const;
    int measure(const Row& row, int width) const;

    std::shared_ptr<MeetingSession> session_;
    std::vector<Row> rows_;
    std::vector<int> tops_, heights_;
    std::map<size_t, QWidget*> built_;
    std::optional<size_t> shownLines_;  // the count of final lines when the band last read them
    int laidWidth_ = -1;
};

}  // namespace murmelo
