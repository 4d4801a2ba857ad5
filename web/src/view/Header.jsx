import brandMark from "../brand-mark.svg";
import { BADGE_MARK, LANGUAGE_SWITCH_LABEL, PRODUCT_NAME } from "../texts.js";

export function Header({ inert, texts, language, onToggleLanguage, onAbout }) {
  return (
    <header class="top" inert={inert}>
      <div class="brand">
        <img class="app-icon" src={brandMark} alt="" />
        {PRODUCT_NAME}
        <small>{texts.sub}</small>
      </div>
      <div class="top-actions">
        <span class="local">
          {BADGE_MARK}
          {texts.local}
        </span>
        <button onClick={onToggleLanguage}>{LANGUAGE_SWITCH_LABEL[language]}</button>
        <button onClick={onAbout}>{texts.about}</button>
      </div>
    </header>
  );
}
