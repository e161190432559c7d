/*
 * Keeps the notice facility in force in one global pointer, which starts at a do-nothing notice
 * and falls back to it when given null.
 */
#include "platform/toast.h"

namespace pennawick {

namespace {
class NoToast final : public Toast {
public:
    void show(const ToastRequest&) override {}
};
NoToast g_noToast;
Toast* g_currentToast = &g_noToast;
}  // namespace

Toast& Toast::current() { return *g_currentToast; }
void Toast::setCurrent(Toast* toast) { g_currentToast = toast ? toast : &g_noToast; }

}  // namespace pennawick
