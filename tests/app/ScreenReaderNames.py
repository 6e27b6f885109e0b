"""Reads the tool's windows through AT-SPI, as a screen reader does, and checks what it would announce.

Run by ScreenReaderNames.sh inside a private X display and D-Bus session. Starts the real executable
twice in a fresh folder (once for the main window, a question box and the backup window, once for the
connection settings dialog), presses buttons through AT-SPI actions, and ends each run by its PID.
Usage: ScreenReaderNames.py EXECUTABLE
"""

import os
import subprocess
import sys
import tempfile
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Debian's bindings mark the action calls deprecated in favour of names they do not have yet.
warnings.filterwarnings("ignore", category=DeprecationWarning)

MAIN = "Ferramentas para Vavo Dizoviz"
BACKUP = "Backup da Vavo Dizoviz"
SETTINGS = "Dados para conexão com o banco"
QUESTION = "Escolha uma opção"

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def says_something(name):
    return any(c.isalnum() for c in (name or ""))


def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)


def application(pid, timeout=60):
    """The program's accessible application, once it has registered."""
    desktop = Atspi.get_desktop(0)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except gi.repository.GLib.Error:
                pass
        time.sleep(0.2)
    raise SystemExit("the program never appeared on the accessibility bus")


def window(app, title, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for i in range(app.get_child_count()):
            w = app.get_child_at_index(i)
            if w is not None and w.get_name() == title and w.get_state_set().contains(Atspi.StateType.SHOWING):
                return w
        time.sleep(0.2)
    raise SystemExit("no window '%s' reached the screen reader" % title)


def labelled_by(node):
    for relation in node.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY and relation.get_n_targets() > 0:
            return relation.get_target(0).get_name()
    return None


def nodes(win, role):
    return [n for n in walk(win) if n.get_role_name() == role]


def named(win, role, name):
    found = [n for n in nodes(win, role) if n.get_name() == name]
    if not found:
        fail("%s: no %s named '%s' (has %s)" % (win.get_name(), role, name,
                                                 [n.get_name() for n in nodes(win, role)]))
        return None
    return found[0]


def press(node):
    for i in range(node.get_n_actions()):
        if node.get_action_name(i).lower() in ("press", "click"):
            node.do_action(i)
            return
    raise SystemExit("'%s' offers no press action" % node.get_name())


def every_focusable_named(win):
    """Every control the keyboard reaches, and every picture, is announced with words."""
    for n in walk(win):
        wanted = n.get_state_set().contains(Atspi.StateType.FOCUSABLE) or n.get_role_name() in ("image", "icon")
        if wanted and not says_something(n.get_name()):
            fail("%s: a %s is announced as '%s'" % (win.get_name(), n.get_role_name(), n.get_name()))


def check_buttons(win, names):
    for name in names:
        named(win, "push button", name)
    every_focusable_named(win)


def start(executable, folder):
    env = dict(os.environ)
    env.update({
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_QPA_PLATFORM": "xcb",  # this display, whatever the caller's environment says
    })
    return subprocess.Popen([executable], cwd=folder, env=env)


def stop(program):
    if program.poll() is None:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()


def main_window_question_and_backup(executable):
    with tempfile.TemporaryDirectory() as folder:
        program = start(executable, folder)
        try:
            app = application(program.pid)
            main = window(app, MAIN)
            check_buttons(main, ["Backup", "Nova Eleição", "LIMPEZA", "Encerrar Todas", "Voltar para Tulm"])
            emblem = named(main, "image", "Emblema das Ferramentas para Vavo Dizoviz")
            if emblem is not None and not says_something(emblem.get_description()):
                fail("the emblem has no description of what it shows")
            for name in ["Backup", "Nova Eleição", "LIMPEZA", "Encerrar Todas", "Voltar para Tulm"]:
                button = named(main, "push button", name)
                if button is not None and not says_something(button.get_description()):
                    fail("'%s' has no description" % name)

            # A question box: both answers named; "Não" leaves everything as it was.
            press(named(main, "push button", "Encerrar Todas"))
            box = window(app, QUESTION)
            every_focusable_named(box)
            buttons = [n.get_name() for n in nodes(box, "push button")]
            if len(buttons) != 2 or not all(says_something(b) for b in buttons):
                fail("the question box's buttons are announced as %s" % buttons)
            no = [n for n in nodes(box, "push button") if n.get_name() in ("Não", "No")]
            if not no:
                raise SystemExit("the question box has no 'Não' button: %s" % buttons)
            press(no[0])

            press(named(main, "push button", "Backup"))
            backup = window(app, BACKUP)
            check_buttons(backup, ["Importar", "Exportar", "Pasta Backup"])
        finally:
            stop(program)


def settings_dialog(executable):
    # No settings file in the folder: "LIMPEZA" opens the connection settings dialog.
    with tempfile.TemporaryDirectory() as folder:
        program = start(executable, folder)
        try:
            app = application(program.pid)
            press(named(window(app, MAIN), "push button", "LIMPEZA"))
            dialog = window(app, SETTINGS)
            check_buttons(dialog, ["Gravar", "Procurar a biblioteca do banco de dados"])
            fields = {"Host": "text", "Nome do banco": "text", "Usuário": "text", "Senha": "password text",
                      "Local da biblioteca .dll": "text"}
            for label, role in fields.items():
                field = named(dialog, role, label)
                if field is not None and labelled_by(field) != label:
                    fail("the field '%s' is labelled by '%s'" % (label, labelled_by(field)))
            combos = nodes(dialog, "combo box")
            if len(combos) != 1 or labelled_by(combos[0]) != "Protocolo":
                fail("the protocol box is labelled by %s" % [labelled_by(c) for c in combos])
        finally:
            stop(program)


def run():
    executable = os.path.abspath(sys.argv[1])
    Atspi.init()
    main_window_question_and_backup(executable)
    settings_dialog(executable)
    if failures:
        print("screen reader names: %d failures" % len(failures))
        return 1
    print("screen reader names: passed")
    return 0


if __name__ == "__main__":
    sys.exit(run())
