// The crawl loop's part in rendering: the render pass made when an entry asks for it, stepped
// after the slots in every pass, its descriptors and times in the loop's wait, ended with the
// crawl.
#include "crawl/engine/crawl_run_state.h"
#include "crawl/engine/render_pass.h"
#include "net/network.h"

namespace arv {

void CrawlRun::startRenderPass() {
    if (!projectRenders(project_)) return;
    render_ = std::make_unique<RenderPass>(shared_, tempDirectory_);
    shared_.render = render_.get();
}

void CrawlRun::stepRenderPass() {
    if (render_) render_->step(tickCount());
}

void CrawlRun::addRenderWaits(bool& wakeNow) {
    if (!render_) return;
    render_->addWaits(waitSet_, tickCount());
    if (waitSet_.TimeoutMs == 0) wakeNow = true;
}

void CrawlRun::stopRenderPass() {
    if (!render_) return;
    render_->stop();
    shared_.render = nullptr;
    render_.reset();
}

}  // namespace arv
