// Keys pressed while an input method is composing belong to the input method:
// its Enter picks a candidate and must not save. WebKit reports such presses
// with keyCode 229, sometimes without isComposing.
export function isComposingKey(event: KeyboardEvent): boolean {
  return event.isComposing || event.keyCode === 229
}
