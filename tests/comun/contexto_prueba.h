// A module context for tests: keeps the root that the module sets and every start outcome
// that it reports. The messenger is the test's own.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <memory>

#include "engine/module.h"

template <typename Mensajero>
class ContextoDePrueba : public engine::ModuleContext {
public:
    engine::BinaryMessenger& messenger() override { return mensajero; }
    void setRootWidget(QWidget* root) override {
        raiz.reset(root);
        ++raices;
    }
    void reportStartFinished(bool ok, const QString& error) override {
        informes.append({ok, error});
    }
    QString assetsPath() const override { return assets; }

    Mensajero mensajero;
    std::unique_ptr<QWidget> raiz;
    int raices = 0;
    QList<QPair<bool, QString>> informes;
    QString assets;
};
