// Finds the page's controls the way a user names them: buttons by their accessible name (their
// aria-label or title) or by the text they show, everything else by the text it shows.
import { By, until } from 'selenium-webdriver';
import { waitFor } from './system.mjs';

const kWaitMs = 20000;

/** An XPath string literal for any text, quotes included. */
export function xpathLiteral(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}

function buttonXpath(name) {
  const n = xpathLiteral(name);
  return (
    `//*[(self::button or @role='button') and ` +
    `(normalize-space(@aria-label)=${n} or normalize-space(@title)=${n} or ` +
    `normalize-space(.)=${n})]`
  );
}

/** The innermost elements whose whole visible text is `text`. */
function textXpath(text) {
  const n = xpathLiteral(text);
  return `//*[normalize-space(.)=${n} and not(*[normalize-space(.)=${n}])]`;
}

function containsXpath(text) {
  const n = xpathLiteral(text);
  return `//*[contains(normalize-space(.), ${n}) and not(*[contains(normalize-space(.), ${n})])]`;
}

async function displayed(driver, xpath) {
  for (const element of await driver.findElements(By.xpath(xpath))) {
    if (await element.isDisplayed().catch(() => false)) return element;
  }
  return null;
}

export async function button(driver, name, timeoutMs = kWaitMs) {
  return waitFor(`button "${name}"`, () => displayed(driver, buttonXpath(name)), { timeoutMs });
}

export async function hasButton(driver, name) {
  return (await displayed(driver, buttonXpath(name))) !== null;
}

export async function click(driver, name, timeoutMs = kWaitMs) {
  const element = await button(driver, name, timeoutMs);
  await waitFor(`button "${name}" to be enabled`, () => element.isEnabled(), { timeoutMs });
  await element.click();
}

export async function text(driver, value, timeoutMs = kWaitMs) {
  return waitFor(`text "${value}"`, () => displayed(driver, textXpath(value)), { timeoutMs });
}

export async function textContaining(driver, value, timeoutMs = kWaitMs) {
  return waitFor(`text containing "${value}"`, () => displayed(driver, containsXpath(value)), { timeoutMs });
}

export async function hasText(driver, value) {
  return (await displayed(driver, textXpath(value))) !== null;
}

/** All text the page shows, as a user reads it. */
export async function visibleText(driver) {
  return driver.findElement(By.css('body')).getText();
}

/** The input-device selector: the settings view has other drop-down lists beside it. */
export async function select(driver, timeoutMs = kWaitMs) {
  const xpath = "//select[@id = //label[normalize-space(.) = 'Audio Input Device']/@for]";
  return driver.wait(until.elementLocated(By.xpath(xpath)), timeoutMs);
}

/** Chooses the entry of the device selector whose text contains `entry`. */
export async function chooseOption(driver, entry) {
  const list = await select(driver);
  const option = await list.findElement(By.xpath(`.//option[contains(., ${xpathLiteral(entry)})]`));
  await option.click();
  return option.getText();
}

export async function selectedOption(driver) {
  const list = await select(driver);
  return driver.executeScript('const s = arguments[0]; return s.options[s.selectedIndex]?.text ?? null;', list);
}

export async function optionTexts(driver) {
  const list = await select(driver);
  return driver.executeScript('return [...arguments[0].options].map((o) => o.text);', list);
}

/** The checkbox inside the label that shows `name`. */
export async function checkbox(driver, name, timeoutMs = kWaitMs) {
  const xpath = `//label[contains(normalize-space(.), ${xpathLiteral(name)})]//input[@type='checkbox']`;
  return driver.wait(until.elementLocated(By.xpath(xpath)), timeoutMs);
}

/** The key field of the settings view (the one with the API-key placeholder). */
export async function keyField(driver, timeoutMs = kWaitMs) {
  return driver.wait(until.elementLocated(By.css('input[placeholder^="AIza"]')), timeoutMs);
}

/** Computed colours of an element, as CSS reports them ("rgb(r, g, b)" / "rgba(...)"). */
export async function colours(driver, element) {
  return driver.executeScript(
    'const s = getComputedStyle(arguments[0]);' +
      'return { color: s.color, background: s.backgroundColor, border: s.borderTopColor,' +
      ' textTransform: s.textTransform };',
    element,
  );
}

/** Opens the settings view, stores `key` through it and returns to the recorder screen. */
export async function saveKeyThroughSettings(driver, key) {
  await click(driver, 'Settings');
  const field = await keyField(driver);
  await field.click();
  await field.sendKeys(key);
  await click(driver, 'Save Key');
  await text(driver, 'API key saved successfully');
}

/** The value a meter shows, by its accessible name; null while there is no such meter. */
export async function meterValue(driver, name) {
  const meters = await driver.findElements(By.xpath(`//*[@role='meter' and @aria-label=${xpathLiteral(name)}]`));
  if (meters.length === 0) return null;
  return Number(await meters[0].getAttribute('aria-valuenow'));
}

/** Takes a PNG screenshot of the web view. */
export async function screenshot(driver) {
  return Buffer.from(await driver.takeScreenshot(), 'base64');
}

/**
 * Waits until the running time shown reads at least `seconds`. Reading the value rather than
 * waiting for one exact text keeps a slow poll from stepping over the second it waits for.
 */
export async function waitForElapsed(driver, seconds, timeoutMs = seconds * 1000 + 15000) {
  return waitFor(
    `a running time of ${seconds} s`,
    async () => {
      const shown = await driver.executeScript(
        'return [...document.querySelectorAll("body *")]' +
          '.filter((e) => e.children.length === 0 && /^\\d{2,}:\\d{2}$/.test(e.textContent.trim()))' +
          '.map((e) => e.textContent.trim());',
      );
      const values = shown.map((t) => {
        const [m, s] = t.split(':').map(Number);
        return m * 60 + s;
      });
      return values.some((v) => v >= seconds) ? values : null;
    },
    { timeoutMs, intervalMs: 200 },
  );
}
