#include "platform/toast.h"

namespace pennawick {

namespace {
class NoToast final : public Toast {
public:
    void show(const ToastRequest&) override {}
};
NoToast g_noToast;
Toast* g_current = &g_noToast;
}  // namespace

Toast& Toast::current() { return *g_current; }
void Toast::setCurrent(Toast* toast) { g_current = toast ? toast : &g_noToast; }

}  // namespace pennawick
