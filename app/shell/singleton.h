// Services that main() builds and configures (the updater, the appearance) are QML singletons whose
// create() hands out the one instance main() installed. Without an installed instance (a view test
// that does not need one configured) the engine gets a fresh default instance that it owns.
// T must not be default-constructible: Qt 6.4 prefers a default constructor to create().
#pragma once

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

namespace quill {

template<typename T>
class InstalledSingleton
{
public:
    // `instance` stays owned by the caller and must outlive every engine that uses it.
    static void install(T *instance) { slot() = instance; }

    static T *create(QQmlEngine *, QJSEngine *)
    {
        if (T *instance = slot()) {
            QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
            return instance;
        }
        return new T(nullptr);
    }

private:
    static QPointer<T> &slot()
    {
        static QPointer<T> instance;
        return instance;
    }
};

} // namespace quill
