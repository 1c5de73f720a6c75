#pragma once
// SearchRun: one search, without widgets — the preload of every result page
// on the pool, the partial results as they come, and one fresh sign-in when
// the store refuses the session. One object per search: deleting it stops
// it (its preload ends at the next page and none of its results arrive).
//
// Lives on the window's thread; its signals are emitted there.
#include <QObject>
#include <QString>

#include <functional>

#include "gui/foundation/background_work.h"
#include "gui/search/search_preloader.h"

namespace veltrano {

struct SearchRunServices {
    BackgroundWork* work = nullptr;
    SearchSource source;
    // Signs in again, then calls back with whether that worked. Empty: a
    // refused session fails the search.
    std::function<void(std::function<void(bool signed_in)>)> recover_session;
};

class SearchRun : public QObject {
    Q_OBJECT
public:
    // `after_sign_in`: this run is the retry after a fresh sign-in, so a
    // refused session fails it instead of signing in once more.
    SearchRun(SearchRunServices services, QString query, int page_size, bool after_sign_in,
              QObject* parent = nullptr);
    ~SearchRun() override;

    void start();
    // Nothing of this run is wanted any more: its preload stops early and
    // none of its outcomes arrive, even before the object goes.
    void stop() { preload_.drop_all(); }
    const QString& query() const { return query_; }

signals:
    // A partial result list (and the final one, with its failure text).
    void results_arrived(const SearchSnapshot& snapshot);
    void finished(const SharedRows& rows);
    void failed(const QString& error_text);
    // The store refused the session and a fresh sign-in has begun.
    void signing_in_again();
    // That sign-in worked: the same query should run once more.
    void search_again_requested();

private:
    void on_session_lost(const QString& error_text);

    SearchRunServices services_;
    QString query_;
    int page_size_ = 0;
    bool after_sign_in_ = false;
    // Dropped when the run is deleted, so its preload stops early.
    LatestOnly preload_;
};

}  // namespace veltrano
