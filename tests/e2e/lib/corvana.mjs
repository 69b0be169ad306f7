// Starts the real Corvana executable the way a desktop session does, attaches WebKitWebDriver to
// its web view, and drives its tray icon over D-Bus the way a panel does.
import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, writeFile, chmod } from 'node:fs/promises';
import path from 'node:path';
import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';
import { check, freePort, portAccepts, waitFor, windowVisible } from './system.mjs';

export const kWindowTitle = 'Corvana';

/** The app under test: tests/e2e/run exports its path. */
export function appPath() {
  const app = process.env.CORVANA_APP;
  if (!app) throw new Error('CORVANA_APP is not set; run the suite through tests/e2e/run');
  return app;
}

/**
 * A fresh home folder for one user of the app, with a stand-in default browser so that links the
 * app opens land in `opened-urls.txt` instead of going nowhere.
 */
export async function makeHome(label) {
  const home = await mkdtemp(path.join(process.env.E2E_DIR ?? '/tmp', `${label}-`));
  const apps = path.join(home, '.local/share/applications');
  await mkdir(apps, { recursive: true });
  await mkdir(path.join(home, '.config'), { recursive: true });
  const browser = path.join(home, 'fake-browser.sh');
  await writeFile(browser, `#!/bin/sh\necho "$1" >> '${home}/opened-urls.txt'\n`);
  await chmod(browser, 0o755);
  await writeFile(
    path.join(apps, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${browser} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n',
  );
  await writeFile(
    path.join(home, '.config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n',
  );
  return home;
}

export function recordingsDir(home) {
  return path.join(home, 'Documents', 'Corvana');
}

export function settingsFile(home) {
  return path.join(home, '.local/share/dev.corvana.Corvana/corvana-settings.json');
}

async function watcherLines() {
  const text = await readFile(process.env.E2E_WATCHER_LOG, 'utf8');
  return text.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

export class Corvana {
  /** Combined standard output and error of the process, as far as it got. */
  output = '';
  exitCode = undefined;
  tray = null;
  driver = null;
  #child;
  #exited;
  #webDriverProcess = null;
  #inspectorPort;

  /**
   * Starts the app with `--automation` and waits until its tray item has registered with the
   * watcher and its web inspector accepts connections.
   */
  static async launch({ home, geminiBaseUrl, env = {} }) {
    const app = new Corvana();
    const before = (await watcherLines()).length;
    app.#inspectorPort = await freePort();
    app.#child = spawn(appPath(), ['--automation'], {
      env: {
        ...process.env,
        HOME: home,
        XDG_CONFIG_HOME: path.join(home, '.config'),
        XDG_DATA_HOME: path.join(home, '.local/share'),
        XDG_CACHE_HOME: path.join(home, '.cache'),
        CORVANA_LOG: 'info',
        CORVANA_LOG_COLOR: 'never',
        ...(geminiBaseUrl ? { CORVANA_GEMINI_BASE_URL: geminiBaseUrl } : {}),
        WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${app.#inspectorPort}`,
        // GTK, fontconfig and WebKit keep caches until exit by design; leak reports from them say
        // nothing about this app and would turn every clean exit into a failure.
        ASAN_OPTIONS: 'detect_leaks=0:abort_on_error=1',
        UBSAN_OPTIONS: 'print_stacktrace=1:halt_on_error=1',
        ...env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const collect = (chunk) => {
      app.output += chunk.toString('utf8');
    };
    app.#child.stdout.on('data', collect);
    app.#child.stderr.on('data', collect);
    app.#exited = new Promise((resolve) => {
      app.#child.on('exit', (code, signal) => {
        app.exitCode = code ?? signal;
        resolve(app.exitCode);
      });
    });
    try {
      const registration = await waitFor(
        'the tray item to register with the StatusNotifierWatcher',
        async () => {
          if (app.exitCode !== undefined) throw new Error(`corvana exited with ${app.exitCode}:\n${app.output}`);
          return (await watcherLines()).slice(before).find((line) => line.event === 'registered');
        },
        { timeoutMs: 30000 },
      );
      app.tray = new TrayItem(registration);
      await waitFor('the web inspector port', () => portAccepts(app.#inspectorPort), { timeoutMs: 30000 });
    } catch (error) {
      await app.stop();
      throw error;
    }
    return app;
  }

  get pid() {
    return this.#child.pid;
  }

  async isWindowVisible() {
    return windowVisible(kWindowTitle);
  }

  async waitForWindow(visible) {
    await waitFor(`the window to be ${visible ? 'shown' : 'hidden'}`, async () =>
      (await this.isWindowVisible()) === visible,
    );
  }

  /** Shows the window from the tray icon when it is hidden. */
  async showWindow() {
    if (!(await this.isWindowVisible())) {
      await this.tray.activate();
      await this.waitForWindow(true);
    }
  }

  /** Attaches WebKitWebDriver to the running app's web view; the window is shown first. */
  async attach() {
    await this.showWindow();
    const port = await freePort();
    this.#webDriverProcess = spawn(
      'WebKitWebDriver',
      [`--port=${port}`, `--target=127.0.0.1:${this.#inspectorPort}`],
      { stdio: ['ignore', 'ignore', 'pipe'] },
    );
    await waitFor('WebKitWebDriver', () => portAccepts(port), { timeoutMs: 20000 });
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
    this.driver = await WebDriver.createSession(executor, new Capabilities());
    return this.driver;
  }

  /**
   * Attaches a new WebDriver session. A web process that dies takes its session with it, while the
   * app and its window live on.
   */
  async reattach() {
    await this.#detach();
    return this.attach();
  }

  async waitForOutput(pattern, timeoutMs = 20000) {
    return waitFor(`app output matching ${pattern}`, () => pattern.test(this.output), { timeoutMs });
  }

  /** Resolves with the exit code (or the signal's name) once the process has ended. */
  waitForExit(timeoutMs = 20000) {
    return Promise.race([
      this.#exited,
      new Promise((_, reject) =>
        setTimeout(() => reject(new Error(`corvana did not exit within ${timeoutMs} ms`)), timeoutMs).unref(),
      ),
    ]);
  }

  /** Chooses "Quit Corvana" in the tray menu and waits for the process to end. */
  async quitFromTray() {
    await this.#detach();
    try {
      await this.tray.clickMenuItem('Quit Corvana');
    } catch (error) {
      // The app may end before its reply to the click leaves; only an app that lives on makes
      // this an error.
      await this.waitForExit(5000).catch(() => {
        throw error;
      });
    }
    return this.waitForExit();
  }

  /**
   * Sends SIGTERM while the window is still driven, since ending the WebDriver session first
   * would close the window and end the app another way, and waits for the process to end.
   */
  async terminate() {
    this.#child.kill('SIGTERM');
    const code = await this.waitForExit();
    await this.#detach();
    return code;
  }

  /** Ends everything this instance started, whatever state it is in. */
  async stop() {
    await this.#detach();
    if (this.exitCode === undefined && this.#child) {
      this.#child.kill('SIGTERM');
      try {
        await this.waitForExit(10000);
      } catch {
        this.#child.kill('SIGKILL');
        await this.#exited;
      }
    }
  }

  async #detach() {
    if (this.driver) {
      const driver = this.driver;
      this.driver = null;
      await driver.quit().catch(() => {});
    }
    if (this.#webDriverProcess) {
      const process = this.#webDriverProcess;
      this.#webDriverProcess = null;
      const ended = new Promise((resolve) => process.once('exit', resolve));
      process.kill('SIGTERM');
      await ended;
    }
  }
}

/** The app's StatusNotifierItem as the watcher saw it, driven the way a panel drives it. */
export class TrayItem {
  constructor(registration) {
    this.registration = registration;
    this.service = registration.service;
    this.path = registration.path;
    this.props = registration.props ?? {};
    this.menu = registration.menu ?? null;
  }

  /** The top-level menu entries' labels, in order, separators left out. */
  get menuLabels() {
    return (this.menu?.children ?? [])
      .filter((child) => child.props.type !== 'separator')
      .map((child) => child.props.label);
  }

  /** A left click on the icon. */
  async activate() {
    await check('gdbus', [
      'call', '--session', '--dest', this.service, '--object-path', this.path,
      '--method', 'org.kde.StatusNotifierItem.Activate', '0', '0',
    ]);
  }

  /**
   * Clicks the top-level item with this label in the menu as it is now: the menu gains and loses
   * items as the app's state changes, and its ids with them, so the layout is read afresh first.
   */
  async clickMenuItem(label) {
    const layout = await check('gdbus', [
      'call', '--session', '--dest', this.service, '--object-path', this.props.Menu,
      '--method', 'com.canonical.dbusmenu.GetLayout', '0', '1', '[]',
    ]);
    const ids = new Map([...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)].map((m) => [m[2], m[1]]));
    const id = ids.get(label);
    if (id === undefined) throw new Error(`tray menu has no item "${label}": ${layout.trim()}`);
    await check('gdbus', [
      'call', '--session', '--dest', this.service, '--object-path', this.props.Menu,
      '--method', 'com.canonical.dbusmenu.Event', id, 'clicked', '<int32 0>', '0',
    ]);
  }
}
