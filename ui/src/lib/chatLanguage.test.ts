import { expect, test } from "vitest";
import { chatLanguageOptions, isChatLanguage, languageName, normalizeChatLanguage } from "./chatLanguage";

test.each([
  ["auto", true],
  ["th", true],
  ["pt-br", true],
  ["zh-hant", true],
  ["en-12345678", true],
  ["en-123456789", false],
  ["pt-BR", false],
  ["english", false],
  ["e", false],
  ["en-us-x", false],
  ["en-", false],
  ["", false],
])("isChatLanguage(%j) is %j", (text, valid) => {
  expect(isChatLanguage(text)).toBe(valid);
});

test("names, normalising and the choices", () => {
  expect(languageName("pt-br")).toBe("Portuguese");
  expect(languageName("xx-yy")).toBe("xx");
  expect(normalizeChatLanguage(undefined)).toBe("auto");
  expect(normalizeChatLanguage("Thai")).toBe("auto");
  expect(chatLanguageOptions.slice(0, 3)).toEqual(["auto", "ar", "cs"]);
  expect(chatLanguageOptions).toHaveLength(30);
});
