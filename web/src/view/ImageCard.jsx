export function ImageCard({ texts, imagePath, name, busy, onChoose }) {
  return (
    <article class="card">
      <h2>{texts.image}</h2>
      <p class="sub">{texts.chooseDesc}</p>
      <div class="file-info">
        <strong>{name || texts.noneImage}</strong>
        <span title={imagePath}>{imagePath || texts.formats}</span>
      </div>
      <button class="wide" disabled={busy} onClick={onChoose}>
        {texts.choose}
      </button>
    </article>
  );
}
